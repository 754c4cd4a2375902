// The store and the backend in Chromium: the preview's demo build and game run under a held
// clock, and the launcher path over a fake bridge with its events and refusals.
import { describe, expect, it } from 'vitest';

import { pageSession } from './app-session';
import { bridgeCalls, emitEvent, type BridgeScript } from './fake-bridge';
import { openHarness, snapshot, type HarnessOptions } from './harness';

const launcherState = {
  version: '0.1.1',
  engine_dir: '/opt/engine',
  data_dir: '/home/p/.local/share/Larkspur',
  gantry: false,
  game: { nup: '/g/a.nup', update_nup: null, dlc_nup: null, output: '/g/out', status: 'complete', built_at: null, nup_present: true },
  ui: { language: 'auto', close_on_play: false, check_updates: false, jobs: 0, rate_unlock: false },
  system_locale: { language: 'en', country: 'US' },
};

const pad = {
  id: 7, guid: '030000004c050000e60c000000016800', name: 'DualSense', type: 'ps5', gen2: false,
  has_gyro: true, has_accel: true, has_rumble: true, has_trigger_rumble: true, has_led: true, battery: 55, wired: true,
};

const session = pageSession('harnessDir', (url, options: HarnessOptions) => openHarness(url, options));

function launcher(script: BridgeScript = {}) {
  return session.open({ bridge: { get_state: { value: launcherState }, ...script } });
}

describe('preview mode', () => {
  it('runs the demo build to done and the demo game to exited', async () => {
    const page = await session.open({ query: '?built=0' });
    expect((await snapshot(page)).page).toBe('setup');

    await page.evaluate(() => void window.__harness.backend.startPrepare());
    await page.clock.runFor(120 + 90 * 70);
    const midway = await snapshot(page);
    expect(midway.prepare).toMatchObject({ running: true, stage: 4, fraction: 0.5, text: 'Install DLC', result: null });

    await page.clock.runFor(90 * 70);
    const done = await snapshot(page);
    expect(done.prepare).toMatchObject({ running: false, stage: 7, fraction: 1, result: 'done' });
    expect(done.prepare.log).toHaveLength(21);
    await page.clock.runFor(200);
    expect((await snapshot(page)).launcher?.game.status).toBe('complete');

    await page.evaluate(() => void window.__harness.backend.play());
    await page.clock.runFor(120 + 300);
    expect((await snapshot(page)).game).toEqual({ running: true, lastExit: null });
    await page.clock.runFor(3700);
    expect((await snapshot(page)).game).toEqual({ running: false, lastExit: 0 });
  });

  it('refuses the update install with the preview message and offers the update from the address', async () => {
    const page = await session.open({ query: '?update=1' });
    await page.clock.runFor(10);
    expect((await snapshot(page)).update.info).toMatchObject({ latest: 'v0.2.0', available: true });
    await page.evaluate(() => window.__harness.store.installUpdate());
    expect((await snapshot(page)).update).toMatchObject({
      installing: false,
      error: 'Error: Update installation is available in the desktop compiler.',
    });
  });
});

describe('inside the launcher (fake bridge)', () => {
  it('takes the launcher events into the store', async () => {
    const page = await launcher();
    await emitEvent(page, 'pads', [pad]);
    await emitEvent(page, 'update-progress', 0.5);
    await emitEvent(page, 'prepare', { kind: 'progress', stage: 6, fraction: 0.8, text: 'Compiling for your PC', elapsed_s: 90 });
    await emitEvent(page, 'prepare', { kind: 'log', line: '[5/6] compile' });
    await emitEvent(page, 'game', { kind: 'started' });
    const s = await snapshot(page);
    expect(s.pads).toMatchObject([{ id: 7, name: 'DualSense' }]);
    expect(s.hintPad).toBe('playstation');
    expect(s.update.progress).toBe(0.5);
    expect(s.prepare).toMatchObject({ running: true, stage: 6, text: 'Compiling for your PC', log: ['[5/6] compile'] });
    expect(s.game.running).toBe(true);

    const subscribed = (await bridgeCalls(page)).filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event);
    expect(subscribed.sort()).toEqual(['game', 'pads', 'prepare', 'update-progress']);
  });

  it('keeps its state through malformed event payloads', async () => {
    const page = await launcher();
    await emitEvent(page, 'pads', [pad]);
    const before = await snapshot(page);
    for (const [event, payload] of [
      ['pads', { not: 'a list' }],
      ['pads', [{ id: 'seven' }]],
      ['update-progress', 'half'],
      ['prepare', 'progress'],
      ['prepare', { kind: 42 }],
      ['game', null],
      ['game', [{ kind: 'started' }]],
    ] as const) {
      await emitEvent(page, event, payload);
    }
    await emitEvent(page, 'prepare', { kind: 'progress', stage: 'two', fraction: 0.1 });
    const after = await snapshot(page);
    expect(after.pads).toEqual(before.pads);
    expect(after.update).toEqual(before.update);
    expect(after.game).toEqual(before.game);
    expect(after.prepare).toMatchObject({ running: true, stage: 0, fraction: 0.1 });
  });

  it('shows a refused setting write as an error toast with its text unchanged, as text', async () => {
    const text = '<img src=x onerror="window.__pwned=1"> is not a valid value for fullscreen';
    const page = await launcher({ set_setting: { reject: text } });
    await page.evaluate(() => window.__harness.store.set('fullscreen', '<img src=x>'));
    const s = await snapshot(page);
    expect(s.toasts).toEqual([{ id: 1, text, tone: 'err' }]);
    expect(s.settings.fullscreen).toBeUndefined();
    expect(await page.locator('.toast.err').textContent()).toBe(text);
    expect(await page.locator('.toasts img').count()).toBe(0);
    await page.clock.runFor(4200);
    expect((await snapshot(page)).toasts).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('drops the answer of a setting write that a newer write of the same key replaced', async () => {
    const page = await launcher({ set_setting: { hold: true } });
    await page.evaluate(() => {
      void window.__harness.store.set('volume', '50');
      void window.__harness.store.set('volume', '70');
    });
    await expect.poll(() => page.evaluate(() => window.__fakeBridge.held.length)).toBe(2);
    await page.evaluate(() => window.__fakeBridge.held[1]!.resolve({ volume: '70' }));
    await page.evaluate(() => window.__fakeBridge.held[0]!.resolve({ volume: '50' }));
    await expect.poll(async () => (await snapshot(page)).settings).toEqual({ volume: '70' });
    expect((await bridgeCalls(page)).filter((c) => c.cmd === 'set_setting').map((c) => c.args.value)).toEqual(['50', '70']);
  });

  it('shows a refused update check and a refused install with the launcher texts', async () => {
    const page = await launcher({
      check_updates: { reject: 'Could not reach GitHub. Check your connection and try again.' },
      install_update: { reject: 'Close the game and wait for setup to finish before updating.' },
    });
    await page.evaluate(() => window.__harness.store.checkUpdates());
    expect((await snapshot(page)).update).toMatchObject({
      info: null,
      error: 'Could not reach GitHub. Check your connection and try again.',
    });
    await page.evaluate(() => window.__harness.store.installUpdate());
    expect((await snapshot(page)).update).toMatchObject({
      installing: false,
      error: 'Close the game and wait for setup to finish before updating.',
    });
  });
});
