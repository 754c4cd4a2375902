import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ElapsedCount } from './elapsed.svelte';
import { formatDuration } from './logic';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A count on the faked clock, and what the view writes for it. */
function counter() {
  const count = new ElapsedCount(() => Date.now());
  const shown = () => formatDuration(count.seconds);
  /** What the view shows after each of the next `n` seconds. */
  const seconds = (n: number) =>
    Array.from({ length: n }, () => {
      vi.advanceTimersByTime(1000);
      return shown();
    });
  return { count, shown, seconds };
}

describe('the elapsed time of a build', () => {
  it('counts up once a second through a stage that reports nothing, and freezes when the build ends', () => {
    const { count, shown, seconds } = counter();
    count.follow(true, 0);
    vi.advanceTimersByTime(500);
    count.follow(true, 2);
    expect(shown()).toBe('2 s');
    expect(seconds(18)).toEqual(Array.from({ length: 18 }, (_, i) => `${i + 3} s`));

    vi.advanceTimersByTime(400);
    count.follow(false, 2);
    expect(count.seconds).toBeCloseTo(20.4, 6);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(shown()).toBe('20 s');

    // The next build counts from its own start.
    count.follow(true, 0);
    expect(seconds(2)).toEqual(['1 s', '2 s']);
  });

  it('shown during a build, starts from the last report and takes the earlier start a later one names', () => {
    const { count, shown, seconds } = counter();
    count.follow(true, 40);
    expect(seconds(10)[9]).toBe('50 s');
    count.follow(true, 55);
    expect(shown()).toBe('55 s');
    expect(seconds(1)).toEqual(['56 s']);
  });

  it('never goes back for a report that arrived late', () => {
    const { count, shown, seconds } = counter();
    count.follow(true, 10);
    expect(seconds(3)).toEqual(['11 s', '12 s', '13 s']);
    count.follow(true, 12.4);
    expect(shown()).toBe('13 s');
  });

  it('shows the reported time of a build that ended before it was shown, without counting', () => {
    const { count, shown } = counter();
    count.follow(false, 75);
    expect(shown()).toBe('1 min 15 s');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops its timer when the view goes away', () => {
    const { count } = counter();
    count.follow(true, 0);
    expect(vi.getTimerCount()).toBe(1);
    count.stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
