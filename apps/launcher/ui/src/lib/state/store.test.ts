import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeLauncher, Rejection, settle } from '../../test/fake-launcher';
import { launcherState, padInfo, updateStatus } from '../../test/factories';
import type { Catalog } from '../catalog';
import { pageLanguage, setLanguage } from '../i18n/translate.svelte';
import { Store } from './store.svelte';

const catalog: Catalog = {
  file: 'sorel.ini',
  groups: [{ id: 'display', label: 'Display' }],
  settings: [
    { key: 'fullscreen', group: 'display', kind: 'toggle', label: 'Fullscreen', help: '', default: '0' },
    { key: 'upscaler', group: 'display', kind: 'choice', label: 'Upscaling', help: '', default: 'fsr' },
    {
      key: 'window_size', group: 'display', kind: 'choice', label: 'Window size', help: '',
      default: '1280x720', when: { fullscreen: '0' },
    },
    {
      key: 'sharpness', group: 'display', kind: 'slider', label: 'Sharpness', help: '',
      default: '80', when: { upscaler: 'fsr', fullscreen: '0' },
    },
  ],
};

function setup(query = '') {
  const launcher = new FakeLauncher();
  const store = new Store(launcher.backend(), { query: () => new URLSearchParams(query), catalog });
  return { launcher, store };
}

beforeEach(() => setLanguage('en'));
afterEach(() => vi.useRealTimers());

describe('init', () => {
  it('reads the state, chooses language and start page, then reads and subscribes without waiting', async () => {
    const { launcher, store } = setup();
    const systemAnswer = new Promise(() => undefined); // never answers
    launcher
      .answer('get_state', launcherState({ game: { status: 'none' }, system_locale: { language: 'it', country: 'IT' } }))
      .answer('system_info', systemAnswer)
      .answer('get_settings', { fullscreen: '1' })
      .answer('list_pads', [padInfo({ type: 'ps4' })]);

    await store.init();
    expect(store.launcher?.version).toBe('0.1.1');
    expect(pageLanguage()).toBe('it');
    expect(document.documentElement.lang).toBe('it');
    expect(store.page).toBe('setup');
    expect(store.system).toBeNull();

    await settle();
    expect(store.settings).toEqual({ fullscreen: '1' });
    expect(store.hintPad).toBe('playstation');
    for (const name of ['update-progress', 'pads', 'prepare', 'game']) expect(launcher.subscribed(name)).toBe(true);
    expect(launcher.callsOf('check_updates')).toHaveLength(0);
  });

  it.each([
    ['page=pads', 'none', 'pads'],
    ['page=', 'none', 'setup'],
    ['page=', 'complete', 'home'],
    ['page=nowhere', 'complete', 'nowhere'],
  ] as const)('with the query %j and status %s starts on %s', async (query, status, page) => {
    const { launcher, store } = setup(query);
    launcher.answer('get_state', launcherState({ game: { status } }));
    await store.init();
    expect(store.page).toBe(page);
  });

  it('rejects with the launcher text when get_state fails, and subscribes to nothing', async () => {
    const { launcher, store } = setup();
    launcher.answer('get_state', new Rejection('Command get_state not found'));
    await expect(store.init()).rejects.toBe('Command get_state not found');
    await settle();
    expect(store.launcher).toBeNull();
    expect(launcher.calls.map((c) => c.cmd)).toEqual(['get_state']);
  });

  it('ignores failed reads after the state and starts the update check when asked', async () => {
    const { launcher, store } = setup();
    launcher
      .answer('get_state', launcherState({ ui: { check_updates: true } }))
      .answer('system_info', new Rejection('probe failed'))
      .answer('get_settings', new Rejection('cannot read sorel.ini'))
      .answer('list_pads', new Rejection('no'))
      .answer('check_updates', updateStatus({ latest: 'v0.2.0', available: true }));
    await store.init();
    await settle();
    expect(store.system).toBeNull();
    expect(store.settings).toEqual({});
    expect(store.pads).toEqual([]);
    expect(store.update.info?.available).toBe(true);
  });
});

describe('events from the launcher', () => {
  async function ready() {
    const ctx = setup();
    ctx.launcher.answer('get_state', launcherState()).answer('get_settings', {});
    await ctx.store.init();
    await settle();
    return ctx;
  }

  it('follows a game run and reads the settings again when it ends', async () => {
    const { launcher, store } = await ready();
    launcher.emit('game', { kind: 'started' });
    expect(store.game).toEqual({ running: true, lastExit: null });
    launcher.emit('game', { kind: 'perf', fps: 60 });
    expect(store.game.running).toBe(true);
    launcher.answer('get_settings', { fps_limit: '120' });
    launcher.emit('game', { kind: 'exited', code: 3 });
    expect(store.game).toEqual({ running: false, lastExit: 3 });
    await settle();
    expect(store.settings).toEqual({ fps_limit: '120' });
  });

  it('reads state and settings again after a finished build', async () => {
    const { launcher, store } = await ready();
    launcher.answer('get_state', launcherState({ version: '0.1.2' })).answer('get_settings', { volume: '50' });
    launcher.emit('prepare', { kind: 'progress', stage: 2, fraction: 0.2 });
    expect(store.prepare.running).toBe(true);
    launcher.emit('prepare', { kind: 'done' });
    await settle();
    expect(store.prepare.result).toBe('done');
    expect(store.launcher?.version).toBe('0.1.2');
    expect(store.settings).toEqual({ volume: '50' });
  });

  it('keeps the last 200 build lines in order, and a new build record starts its log afresh', async () => {
    const { launcher, store } = await ready();
    for (let i = 1; i <= 250; i++) launcher.emit('prepare', { kind: 'log', line: `line ${i}` });
    launcher.emit('prepare', { kind: 'log', line: '' });
    expect(store.prepare.log).toEqual(Array.from({ length: 200 }, (_, i) => `line ${i + 51}`));

    // The build view's reset before "Continue the build", then the new build's lines.
    store.prepare = { ...store.prepare, log: [], running: true, result: null };
    launcher.emit('prepare', { kind: 'log', line: 'again 1' });
    launcher.emit('prepare', { kind: 'log', line: 'again 2' });
    expect(store.prepare.log).toEqual(['again 1', 'again 2']);

    // A page that writes into the list itself is kept too.
    store.prepare.log.push('written by the page');
    launcher.emit('prepare', { kind: 'log', line: 'again 3' });
    expect(store.prepare.log).toEqual(['again 1', 'again 2', 'written by the page', 'again 3']);
  });

  it('keeps the pad glyph family when the pads go away, and takes progress numbers', async () => {
    const { launcher, store } = await ready();
    launcher.emit('pads', [padInfo({ type: 'gamecube' })]);
    expect(store.hintPad).toBe('nintendo');
    launcher.emit('pads', []);
    expect(store.pads).toEqual([]);
    expect(store.hintPad).toBe('nintendo');
    launcher.emit('update-progress', 0.25);
    expect(store.update.progress).toBe(0.25);
    launcher.emit('update-progress', 1.5);
    expect(store.update.progress).toBe(1);
  });

  it('survives malformed payloads of every event and keeps its state', async () => {
    const { launcher, store } = await ready();
    launcher.emit('pads', [padInfo({ name: 'Kept' })]);
    launcher.emit('update-progress', 0.5);
    launcher.emit('prepare', { kind: 'progress', stage: 4, text: 'Stage four' });
    const before = JSON.stringify({ pads: store.pads, update: store.update, prepare: store.prepare, game: store.game });
    const shared = [null, undefined, 'text', true, { kind: null }, { kind: { nested: 1 } }];
    const junk: Record<string, unknown[]> = {
      pads: [...shared, 17, [null], [{ id: 'x' }], { 0: padInfo() }],
      'update-progress': [...shared, '0.9', NaN, Infinity, [0.5]],
      prepare: [...shared, 17, [{ kind: 'done' }]],
      game: [...shared, 17, [{ kind: 'started' }]],
    };
    for (const [name, payloads] of Object.entries(junk)) for (const payload of payloads) launcher.emit(name, payload);
    expect(JSON.stringify({ pads: store.pads, update: store.update, prepare: store.prepare, game: store.game })).toBe(before);
  });
});

describe('updates', () => {
  it('shows the previous install failure from a successful check, and a failed check as error', async () => {
    const { launcher, store } = setup();
    launcher.answer('check_updates', updateStatus({ previous_error: 'The update package version does not match its release tag' }));
    await store.checkUpdates();
    expect(store.update).toMatchObject({ checking: false, error: 'The update package version does not match its release tag' });

    launcher.answer('check_updates', new Rejection('Could not reach GitHub. Check your connection and try again.'));
    await store.checkUpdates();
    expect(store.update.info).toBeNull();
    expect(store.update.error).toBe('Could not reach GitHub. Check your connection and try again.');
  });

  it('does not check while installing, nor install while the game runs or a build runs', async () => {
    const { launcher, store } = setup();
    store.update.installing = true;
    await store.checkUpdates();
    store.update.installing = false;
    store.game.running = true;
    await store.installUpdate();
    store.game.running = false;
    store.prepare.running = true;
    await store.installUpdate();
    expect(launcher.calls).toEqual([]);
  });

  it('reports a refused install and allows the next attempt', async () => {
    const { launcher, store } = setup();
    store.update.progress = 0.7;
    launcher.answer('install_update', new Rejection('Close the game and wait for setup to finish before updating.'));
    await store.installUpdate();
    expect(store.update).toMatchObject({
      installing: false,
      progress: 0,
      error: 'Close the game and wait for setup to finish before updating.',
    });
  });
});

describe('settings helpers', () => {
  it('gives the stored text, an empty text included, else the default', () => {
    const { store } = setup();
    store.settings = { upscaler: '' };
    expect(store.value(catalog.settings[1]!)).toBe('');
    expect(store.value(catalog.settings[0]!)).toBe('0');
  });

  it.each([
    [{}, 'window_size', false],
    [{ fullscreen: '1' }, 'window_size', true],
    [{ upscaler: 'bilinear' }, 'sharpness', true],
    [{ upscaler: 'fsr', fullscreen: '0' }, 'sharpness', false],
  ] as const)('with %j, %s inactive is %s', (settings, key, inactive) => {
    const { store } = setup();
    store.settings = { ...settings };
    expect(store.inactive(catalog.settings.find((s) => s.key === key)!)).toBe(inactive);
  });

  it('compares a condition on a key unknown to map and catalog with the empty text', () => {
    const { store } = setup();
    expect(store.inactive({ when: { nowhere: '' } })).toBe(false);
    expect(store.inactive({ when: { nowhere: '1' } })).toBe(true);
    expect(store.inactive({ when: {} })).toBe(false);
  });

  it('shows a write at once, then the launcher map; a refusal toasts its text and puts back the saved text', async () => {
    vi.useFakeTimers();
    const { launcher, store } = setup();
    let answer!: (map: Record<string, string>) => void;
    launcher.answer('set_setting', () => new Promise((resolve) => (answer = resolve)));
    const write = store.set('fullscreen', '1');
    expect(store.settings).toEqual({ fullscreen: '1' });
    expect(store.inactive(catalog.settings[2]!)).toBe(true);
    await settle();
    answer({ fullscreen: '1', volume: '90' });
    expect(await write).toBe(true);
    expect(store.settings).toEqual({ fullscreen: '1', volume: '90' });

    launcher.answer('set_setting', new Rejection('<b>7</b> is not a valid value for fullscreen'));
    expect(await store.set('fullscreen', '<b>7</b>')).toBe(false);
    await store.set('sharpness', '55');
    expect(store.settings).toEqual({ fullscreen: '1', volume: '90' });
    expect(store.toasts.map((t) => [t.text, t.tone])).toEqual([
      ['<b>7</b> is not a valid value for fullscreen', 'err'],
      ['<b>7</b> is not a valid value for fullscreen', 'err'],
    ]);
    expect(launcher.callsOf('set_setting').map((c) => c.args)).toEqual([
      { key: 'fullscreen', value: '1' },
      { key: 'fullscreen', value: '<b>7</b>' },
      { key: 'sharpness', value: '55' },
    ]);
  });

  it('on a refusal keeps the pending writes of other keys and of a newer write of the same key', async () => {
    const { launcher, store } = setup();
    const pending: { key: string; resolve(map: unknown): void; reject(text: unknown): void }[] = [];
    launcher.answer(
      'set_setting',
      (args: Record<string, unknown>) =>
        new Promise((resolve, reject) => pending.push({ key: args.key as string, resolve, reject })),
    );
    store.acceptSettings({ volume: '90' });
    const refused = store.set('volume', '50');
    const newer = store.set('volume', '70');
    const other = store.set('fov', '120');
    await settle();
    pending[0]!.reject('a file that cannot be written');
    await refused;
    expect(store.settings).toEqual({ volume: '70', fov: '120' });
    pending[1]!.reject('a file that cannot be written');
    await newer;
    expect(store.settings).toEqual({ volume: '90', fov: '120' });
    pending[2]!.reject('a file that cannot be written');
    await other;
    expect(store.settings).toEqual({ volume: '90' });
  });

  it('drops the answer of a write that a newer write of the same key replaced', async () => {
    const { launcher, store } = setup();
    const pending: ((map: Record<string, string>) => void)[] = [];
    launcher.answer('set_setting', () => new Promise((resolve) => pending.push(resolve)));
    const first = store.set('volume', '50');
    const second = store.set('volume', '70');
    await settle();
    pending[1]!({ volume: '70' });
    await second;
    pending[0]!({ volume: '50' });
    await first;
    expect(store.settings).toEqual({ volume: '70' });
  });
});

describe('toasts', () => {
  it('numbers toasts and removes each 4200 ms after its own start', () => {
    vi.useFakeTimers();
    const { store } = setup();
    store.toast('one');
    vi.advanceTimersByTime(1000);
    store.toast('two', 'ok');
    store.toast('three', 'err');
    expect(store.toasts.map((t) => [t.id, t.text, t.tone])).toEqual([
      [1, 'one', 'info'],
      [2, 'two', 'ok'],
      [3, 'three', 'err'],
    ]);
    vi.advanceTimersByTime(3200);
    expect(store.toasts.map((t) => t.id)).toEqual([2, 3]);
    vi.advanceTimersByTime(999);
    expect(store.toasts.map((t) => t.id)).toEqual([2, 3]);
    vi.advanceTimersByTime(1);
    expect(store.toasts).toEqual([]);
  });
});
