import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Backend, type FrameworkLoaders } from './backend';
import { demoPadMotion, Preview } from './preview';
import type { GameEvent, LauncherState, PrepareEvent, UpdateStatus } from './types';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function preview(query = '') {
  return new Preview(new URLSearchParams(query));
}

async function answered<T>(p: Preview, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = p.answer(cmd, args);
  await vi.advanceTimersByTimeAsync(120);
  return (await answer) as T;
}

describe('preview answers', () => {
  it('answers the update commands at once and every other after 120 ms', async () => {
    const p = preview('update=1');
    await expect(p.answer('check_updates')).resolves.toEqual({
      current: '0.1.1', latest: 'v0.2.0', available: true, previous_error: null,
    } satisfies UpdateStatus);
    await expect(p.answer('install_update')).rejects.toThrow('Update installation is available in the desktop compiler.');
    await expect(p.answer('install_update')).rejects.toSatisfy(
      (e) => String(e) === 'Error: Update installation is available in the desktop compiler.',
    );

    let state: unknown = undefined;
    void p.answer('get_state').then((s) => (state = s));
    await vi.advanceTimersByTimeAsync(119);
    expect(state).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(state).toMatchObject({ version: '0.1.1', game: { status: 'complete' } });
  });

  it('offers no update without the address parameter', async () => {
    await expect(preview().answer('check_updates')).resolves.toMatchObject({ latest: 'v0.1.1', available: false });
  });

  it('is not built with built=0 and takes its language from lang', async () => {
    const state = await answered<LauncherState>(preview('built=0&lang=en'), 'get_state');
    expect(state.game).toMatchObject({ status: 'none', nup: null, built_at: null, nup_present: true });
    expect(state.ui.language).toBe('en');
    expect(state.system_locale).toEqual({ language: 'it', country: 'IT' });
  });

  it('keeps what set_ui, set_game, set_setting and reset_settings change, and answers copies', async () => {
    const p = preview();
    const state = await answered<LauncherState>(p, 'set_ui', { patch: { language: 'it', jobs: 4 } });
    expect(state.ui).toMatchObject({ language: 'it', jobs: 4, check_updates: true });
    state.ui.jobs = 99;
    await answered(p, 'set_game', { nup: 'E:\\a.nup', update: 'E:\\u.nup', dlc: null, output: 'E:\\out' });
    const after = await answered<LauncherState>(p, 'get_state');
    expect(after.ui.jobs).toBe(4);
    expect(after.game).toMatchObject({ nup: 'E:\\a.nup', output: 'E:\\out', update_nup: null, status: 'complete' });

    expect(await answered(p, 'set_setting', { key: 'volume', value: '50' })).toMatchObject({ volume: '50' });
    expect(await answered(p, 'reset_settings', { keys: ['volume', 'fps_limit'] })).toEqual({
      output_res: '1920x1080', render_scale: '100',
    });
    expect(await answered(p, 'reset_settings', {})).toEqual({ output_res: '1920x1080', render_scale: '100' });
  });

  it('answers the remaining commands from the demo data', async () => {
    const p = preview();
    expect(await answered(p, 'disk_info', { path: 'D:\\x' })).toEqual({ path: 'D:\\x', free_gb: 106.2, total_gb: 239 });
    expect(await answered(p, 'disk_info')).toMatchObject({ path: '' });
    expect(await answered(p, 'list_pads')).toMatchObject([
      { id: 1, type: 'switch_pro', gen2: true, battery: 80, wired: false },
      { id: 2, type: 'ps5', gen2: false, battery: 55, wired: true },
    ]);
    expect(await answered(p, 'inspect_nup', { path: 'x', update: null })).toMatchObject({
      ok: true, versions: [0, 196608], romfs_files: 2153, romfs_bytes: 46030886148,
      steps: [{ id: 'title' }, { id: 'version' }, { id: 'base' }, { id: 'exefs' }, { id: 'romfs' }],
    });
    expect(await answered(p, 'pad_rumble', { id: 1 })).toBe(true);
    expect(await answered(p, 'log_tail', { kind: 'game' })).toBe('[demo] no log in the browser preview');
    expect(await answered(p, 'open_folder', { kind: 'game' })).toBeNull();
    expect(await answered(p, 'no_such_command')).toBeNull();
  });

  it('moves the demo pad with the clock', () => {
    const rest = demoPadMotion(0);
    expect(rest.axes).toMatchObject({ leftx: 0, lefty: 0.7, left_trigger: 0.2, right_trigger: 0.8 });
    expect(rest.buttons).toMatchObject({ south: false, north: true, east: false });
    const later = demoPadMotion(600 * (Math.PI / 2));
    expect(later.buttons).toMatchObject({ south: true, north: false });
    expect(later.gyro![0]).toBeCloseTo(0.5);
  });
});

describe('demo build and game', () => {
  it('runs the build through seven stages to done in 12.6 s', async () => {
    const p = preview('built=0');
    const events: PrepareEvent[] = [];
    p.listen('prepare', (e) => events.push(e as PrepareEvent));
    const answer = p.answer('start_prepare');
    await vi.advanceTimersByTimeAsync(120);
    await expect(answer).resolves.toBeNull();
    expect(events[0]).toEqual({ kind: 'progress', stage: 1, fraction: 0, text: 'Check the game files', elapsed_s: 0, eta_s: 1120 });

    await vi.advanceTimersByTimeAsync(140 * 90 - 1);
    expect(events.some((e) => e.kind === 'done')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);

    const progress = events.filter((e) => e.kind === 'progress');
    expect(progress).toHaveLength(141);
    expect(events.filter((e) => e.kind === 'log')).toHaveLength(21);
    expect(events.at(-1)).toEqual({ kind: 'done', fraction: 1 });
    expect(progress.filter((e) => e.stage === 1)).toHaveLength(20);
    expect(progress.at(-1)).toMatchObject({ stage: 7, text: 'Shaders and settings', eta_s: 0, elapsed_s: 1120 });
    expect(events.find((e) => e.kind === 'log' && e.line === '[demo] step 7: Check the game files')).toBeDefined();
    expect(await answered<LauncherState>(p, 'get_state')).toMatchObject({ game: { status: 'complete' } });
  });

  it('ends a build with cancelled at the tick after cancel_prepare', async () => {
    const p = preview();
    const events: PrepareEvent[] = [];
    p.listen('prepare', (e) => events.push(e as PrepareEvent));
    void p.answer('start_prepare');
    await vi.advanceTimersByTimeAsync(120 + 90 * 10);
    void p.answer('cancel_prepare');
    await vi.advanceTimersByTimeAsync(120);
    const count = events.length;
    await vi.advanceTimersByTimeAsync(90);
    expect(events.slice(count)).toEqual([{ kind: 'cancelled' }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(events.at(-1)).toEqual({ kind: 'cancelled' });
  });

  it('runs the game 300 ms after play answers and ends it 4000 ms after', async () => {
    const p = preview();
    const events: GameEvent[] = [];
    p.listen('game', (e) => events.push(e as GameEvent));
    await answered(p, 'play');
    await vi.advanceTimersByTimeAsync(299);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(events).toEqual([{ kind: 'started' }]);
    await vi.advanceTimersByTimeAsync(3700);
    expect(events).toEqual([{ kind: 'started' }, { kind: 'exited', code: 0 }]);
  });

  it('keeps one handler per event name and lets an old unsubscribe leave a newer handler alone', async () => {
    const p = preview();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const dropFirst = p.listen('game', (e) => first.push(e));
    p.listen('game', (e) => second.push(e));
    dropFirst();
    await answered(p, 'play');
    await vi.advanceTimersByTimeAsync(300);
    expect(first).toEqual([]);
    expect(second).toEqual([{ kind: 'started' }]);
  });
});

describe('backend in preview mode', () => {
  it('loads no framework module, answers dialogs with demo paths and ignores the window buttons', async () => {
    const refuse = () => Promise.reject(new Error('a framework module was loaded in preview mode'));
    const framework: FrameworkLoaders = { invoke: refuse, event: refuse, window: refuse, dialog: refuse };
    const backend = new Backend(preview(), framework);
    expect(backend.inLauncher).toBe(false);
    await expect(backend.pickFile('Choose your game file (.nup)')).resolves.toMatch(/\.nup$/);
    await expect(backend.pickFolder('Choose where the built game goes')).resolves.toMatch(/game$/);
    await backend.windowAction('close');
    const unsubscribe = await backend.onPads(() => undefined);
    await unsubscribe();
    const pads = backend.pads();
    await vi.advanceTimersByTimeAsync(120);
    await expect(pads).resolves.toHaveLength(2);
  });
});
