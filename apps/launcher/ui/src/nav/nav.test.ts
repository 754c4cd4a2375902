import { describe, expect, it, vi } from 'vitest';

import { FakeLauncher, Rejection, settle } from '../test/fake-launcher';
import { launcherState } from '../test/factories';
import { Store } from '../lib/state/store.svelte';
import type { GameStatus } from '../lib/types';
import { shownPages } from '../shell/pages';
import { createActions, tabTarget } from './actions';
import { pickTarget, type Box } from './focus';
import { pollBrowserGamepad, readStandardPad, type PadReading, type PollerHost } from './gamepad';
import { HeldButtons } from './held';
import { readPadNav } from './padnav';

const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe('pickTarget', () => {
  const from = box(100, 100, 100, 40); // centre (150, 120)

  it('weighs the offset across the move 2.2 times the gap along it, measured between the edges', () => {
    // 40 px below and 10 px to the side scores 62; 20 px below and 30 px to the side scores 86.
    const far = box(210, 180, 60, 40);
    const near = box(230, 160, 60, 40);
    expect(pickTarget(from, [near, far], 'down')).toBe(1);
  });

  it('takes a narrow control close by over a wide one far beyond whose centre lines up', () => {
    // A switch at the right end just below, and a full-width button further down: centre to
    // centre the wide one would win (60 + 0 against 10 + 2.2 * 35).
    const toggle = box(170, 150, 30, 20);
    const wide = box(0, 200, 300, 40);
    expect(pickTarget(from, [wide, toggle], 'down')).toBe(1);
  });

  it('keeps the earlier of two equal scores', () => {
    const leftish = box(80, 200, 100, 40);
    const rightish = box(120, 200, 100, 40);
    expect(pickTarget(from, [leftish, rightish], 'down')).toBe(0);
    expect(pickTarget(from, [rightish, leftish], 'down')).toBe(0);
  });

  it.each([
    ['down', box(100, 138, 100, 40), 0],
    ['down', box(100, 137, 100, 40), -1],
    ['up', box(100, 62, 100, 40), 0],
    ['up', box(100, 63, 100, 40), -1],
    ['right', box(198, 100, 100, 40), 0],
    ['right', box(197, 100, 100, 40), -1],
    ['left', box(2, 100, 100, 40), 0],
    ['left', box(3, 100, 100, 40), -1],
  ] as const)('%s: a box overlapping by 2 px counts, by 3 px not (%#)', (direction, other, expected) => {
    expect(pickTarget(from, [other], direction)).toBe(expected);
  });

  it('finds nothing when every box lies the other way, and scores overlap as no gap', () => {
    expect(pickTarget(from, [box(100, 0, 100, 40), box(0, 100, 50, 40)], 'down')).toBe(-1);
    // Overlapping by 2 px (no gap) 20 px to the side scores 44, losing to 40 px below and 1 px
    // to the side (42.2).
    expect(pickTarget(from, [box(220, 138, 100, 40), box(201, 180, 100, 40)], 'down')).toBe(1);
  });
});

describe('HeldButtons', () => {
  function held() {
    const runs: [string, number][] = [];
    let now = 0;
    const buttons = new HeldButtons((b) => runs.push([b, now]), () => now);
    const at = (time: number) => {
      now = time;
      return buttons;
    };
    return { runs, at };
  }

  it('repeats a held direction on the first tick past 360 ms, then past each 110 ms, until released', () => {
    const { runs, at } = held();
    at(1000).set('down', true);
    for (let t = 1016; t <= 1700; t += 16) at(t).tick();
    at(1700).set('down', false);
    for (let t = 1716; t <= 2200; t += 16) at(t).tick();
    // Press at 1000; 1368 is the first frame past 1360; then 1480 (> 1478), 1592 (> 1590).
    expect(runs.map(([, t]) => t)).toEqual([1000, 1368, 1480, 1592]);
  });

  it('repeats only past 360 ms, then past 110 ms: never at exactly those', () => {
    const { runs, at } = held();
    at(0).set('right', true);
    at(360).tick();
    at(360.5).tick();
    at(470.5).tick();
    at(471).tick();
    expect(runs).toEqual([
      ['right', 0],
      ['right', 360.5],
      ['right', 471],
    ]);
  });

  it('runs a held button that is no direction once, and ignores a second press while held', () => {
    const { runs, at } = held();
    at(0).set('a', true);
    at(10).set('a', true);
    for (let t = 0; t < 2000; t += 16) at(t).tick();
    at(2000).set('a', false);
    at(2001).set('a', true);
    expect(runs).toEqual([
      ['a', 0],
      ['a', 2001],
    ]);
  });

  it('repeats several held directions each on its own time', () => {
    const { runs, at } = held();
    at(0).set('left', true);
    at(100).set('up', true);
    at(361).tick();
    at(461).tick();
    expect(runs).toEqual([
      ['left', 0],
      ['up', 100],
      ['left', 361],
      ['up', 461],
    ]);
  });
});

describe('tabTarget', () => {
  const basic = shownPages(false).map((p) => p.id);
  const all = shownPages(true).map((p) => p.id);

  it.each([
    [basic, 'system', 1, 'home'],
    [basic, 'home', -1, 'system'],
    [basic, 'pads', 1, 'system'],
    [all, 'pads', 1, 'performance'],
    [all, 'system', -1, 'diagnostics'],
    [basic, 'performance', 1, 'home'],
    [basic, 'performance', -1, 'pads'],
    [basic, 'nowhere', -1, 'pads'],
  ])('over %j from %s by %i gives %s', (ids, current, step, expected) => {
    expect(tabTarget(ids, current, step)).toBe(expected);
  });
});

describe('the Start and Back actions', () => {
  async function ready(status: GameStatus, play: unknown = null) {
    const launcher = new FakeLauncher();
    launcher.answer('get_state', launcherState({ game: { status } })).answer('play', play);
    const store = new Store(launcher.backend(), { query: () => new URLSearchParams('page=audio') });
    await store.init();
    const backend = launcher.backend();
    const actions = createActions({ store, backend, main: () => null, frame: (f) => f() });
    return { launcher, store, actions };
  }

  it('starts a complete game, and shows a refusal as an error toast with its text', async () => {
    const { launcher, store, actions } = await ready('complete', new Rejection('The game is already running'));
    actions.start();
    await settle();
    expect(launcher.callsOf('play')).toHaveLength(1);
    expect(store.toasts).toEqual([{ id: 1, text: 'The game is already running', tone: 'err' }]);
    expect(store.page).toBe('audio');
  });

  it('shows Play while the game runs and Setup while it is not built', async () => {
    const running = await ready('complete');
    running.launcher.emit('game', { kind: 'started' });
    running.actions.start();
    expect(running.store.page).toBe('home');
    expect(running.launcher.callsOf('play')).toHaveLength(0);

    const unbuilt = await ready('incomplete');
    unbuilt.actions.start();
    expect(unbuilt.store.page).toBe('setup');
  });

  it('goes home from a page when the focus is outside the page view, and nowhere from home', async () => {
    const { store, actions } = await ready('complete');
    actions.back();
    expect(store.page).toBe('home');
    actions.back();
    expect(store.page).toBe('home');
  });
});

describe('gamepad input', () => {
  const reading = (pressed: number[], axes: number[] = []): PadReading => ({
    connected: true,
    buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: pressed.includes(i) })),
    axes,
  });

  it('reads the standard mapping with strict stick limits and missing inputs as released', () => {
    expect(readStandardPad(reading([12, 0, 4, 9]))).toEqual({
      up: true, down: false, left: false, right: false, a: true, b: false, lb: true, rb: false, start: true,
    });
    const centred = readStandardPad(reading([], [0.6, -0.6]));
    expect([centred.left, centred.right, centred.up, centred.down]).toEqual([false, false, false, false]);
    const pushed = readStandardPad(reading([], [0.61, -0.61]));
    expect([pushed.right, pushed.up]).toEqual([true, true]);
    expect(readStandardPad({ connected: true, buttons: [], axes: [] })).toEqual({
      up: false, down: false, left: false, right: false, a: false, b: false, lb: false, rb: false, start: false,
    });
  });

  it('reads the first connected pad only while enabled and focused, and keeps polling', () => {
    let frame: ((time: number) => void) | null = null;
    let pads: (PadReading | null)[] = [null, { ...reading([1]), connected: false }, reading([5])];
    let focused = true;
    let enabled = true;
    const host: PollerHost = {
      getGamepads: () => pads,
      hasFocus: () => focused,
      frame: (callback) => void (frame = callback),
    };
    const actions = { back: vi.fn(), tab: vi.fn(), start: vi.fn() };
    const stop = pollBrowserGamepad(actions, () => enabled, host);
    const step = (time: number) => frame!(time);

    step(16);
    expect(actions.tab).toHaveBeenCalledWith(1);
    expect(actions.back).not.toHaveBeenCalled();
    pads = [reading([])];
    step(32);
    focused = false;
    pads = [reading([1])];
    step(48);
    expect(actions.back).not.toHaveBeenCalled();
    focused = true;
    enabled = false;
    step(64);
    expect(actions.back).not.toHaveBeenCalled();
    enabled = true;
    step(80);
    expect(actions.back).toHaveBeenCalledTimes(1);
    stop();
    pads = [reading([])];
    step(96);
    pads = [reading([1])];
    step(112);
    expect(actions.back).toHaveBeenCalledTimes(1);
  });
});

describe('readPadNav', () => {
  it('takes a known button with a boolean state and refuses any other shape whole', () => {
    expect(readPadNav({ button: 'lb', down: false })).toEqual({ button: 'lb', down: false });
    for (const junk of [null, [], 'a', { button: 'a' }, { button: 'a', down: 1 }, { button: 'x', down: true }, { button: 'toString', down: true }]) {
      expect(readPadNav(junk)).toBeNull();
    }
  });
});
