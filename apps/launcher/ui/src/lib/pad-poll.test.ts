import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PadPoller } from './pad-poll';
import type { PadState } from './types';

function state(leftx: number): PadState {
  return { buttons: {}, axes: { leftx }, gyro: null, accel: null };
}

interface Call {
  id: number;
  resolve(state: PadState | null): void;
  reject(error: unknown): void;
}

function setup() {
  const calls: Call[] = [];
  const shown: (PadState | null)[] = [];
  const poller = new PadPoller(
    (id) => new Promise((resolve, reject) => calls.push({ id, resolve, reject })),
    (s) => shown.push(s),
  );
  return { calls, shown, poller };
}

async function answer(call: Call, value: PadState | null): Promise<void> {
  call.resolve(value);
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('PadPoller', () => {
  it('asks 50 ms after following, then 50 ms after each answer, never twice at once', async () => {
    const { calls, shown, poller } = setup();
    poller.follow(4);
    expect(shown).toEqual([null]);
    await vi.advanceTimersByTimeAsync(49);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.id)).toEqual([4]);
    // A stalled launcher gets no second call however long it takes.
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(1);
    await answer(calls[0]!, state(0.5));
    expect(shown).toEqual([null, state(0.5)]);
    await vi.advanceTimersByTimeAsync(49);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
  });

  it('draws a refused or empty answer as rest and goes on polling', async () => {
    const { calls, shown, poller } = setup();
    poller.follow(1);
    await vi.advanceTimersByTimeAsync(50);
    calls[0]!.reject('no answer');
    await vi.advanceTimersByTimeAsync(50);
    await answer(calls[1]!, null);
    expect(shown).toEqual([null, null, null]);
    await vi.advanceTimersByTimeAsync(50);
    expect(calls).toHaveLength(3);
  });

  it('on a new pad drops the answer under way and asks for the new pad only after it', async () => {
    const { calls, shown, poller } = setup();
    poller.follow(1);
    await vi.advanceTimersByTimeAsync(50);
    poller.follow(2);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls.map((c) => c.id)).toEqual([1]);
    await answer(calls[0]!, state(1));
    expect(shown).toEqual([null, null]);
    await vi.advanceTimersByTimeAsync(50);
    expect(calls.map((c) => c.id)).toEqual([1, 2]);
    await answer(calls[1]!, state(-1));
    expect(shown).toEqual([null, null, state(-1)]);
  });

  it('stops for good: no poll, no answer shown', async () => {
    const { calls, shown, poller } = setup();
    poller.follow(1);
    await vi.advanceTimersByTimeAsync(50);
    poller.stop();
    await answer(calls[0]!, state(1));
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
    expect(shown).toEqual([null]);
    poller.follow(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
  });
});
