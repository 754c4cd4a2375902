// Preview mode: outside the launcher window every command is answered from demo data, with the
// launcher's pace imitated, and a build and a game run are simulated, so that every page can be
// shown and clicked through in a plain browser.
import { buildStages } from './stages';
import type {
  GameEvent,
  LauncherState,
  PadInfo,
  PadState,
  PrepareEvent,
  SettingsMap,
  SystemInfo,
  UpdateStatus,
  VerifyReport,
} from './types';

export const previewDelayMs = 120;
export const demoTickMs = 90;
export const demoTicks = 140;
export const demoGameStartMs = 300;
export const demoGameExitMs = 4000;

export const demoGameFile = 'D:\\Games\\Sorel\\sorel-base-3.0.0.nup';
export const demoOutputFolder = 'D:\\Games\\Sorel\\game';

type Handler = (payload: unknown) => void;

export interface PreviewClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
}

const realClock: PreviewClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
};

function demoState(query: URLSearchParams): LauncherState {
  const built = query.get('built') !== '0';
  return {
    version: '0.1.1',
    engine_dir: 'C:\\Games\\Larkspur\\engine',
    data_dir: 'C:\\Users\\Player\\AppData\\Local\\Larkspur',
    game: {
      nup: built ? demoGameFile : null,
      update_nup: null,
      dlc_nup: null,
      output: demoOutputFolder,
      status: built ? 'complete' : 'none',
      built_at: built ? '2026-11-16T19:42:00Z' : null,
      nup_present: true,
    },
    ui: {
      language: query.get('lang') ?? 'auto',
      close_on_play: false,
      check_updates: true,
      jobs: 0,
      rate_unlock: false,
    },
    system_locale: { language: 'it', country: 'IT' },
    gantry: false,
  };
}

const demoSystem: SystemInfo = {
  os: 'Windows 11 Pro 26300',
  cpu: 'Demo Desktop 14-Core Processor',
  threads: 20,
  avx2: true,
  ram_gb: 63.3,
  gpus: [{ index: 0, name: 'Demo Discrete Graphics 16 GB', vendor: 'NVIDIA', vram_gb: 16, discrete: true }],
  vulkan: '1.4.363',
};

const demoPads: PadInfo[] = [
  {
    id: 1,
    guid: '0300f2d57e0500006920000000016800',
    name: 'Pro Controller 2',
    type: 'switch_pro',
    gen2: true,
    has_gyro: true,
    has_accel: true,
    has_rumble: true,
    has_trigger_rumble: false,
    has_led: true,
    battery: 80,
    wired: false,
  },
  {
    id: 2,
    guid: '03008fe54c050000e60c000000016800',
    name: 'DualSense Wireless Controller',
    type: 'ps5',
    gen2: false,
    has_gyro: true,
    has_accel: true,
    has_rumble: true,
    has_trigger_rumble: false,
    has_led: true,
    battery: 55,
    wired: true,
  },
];

const demoTitleId = '01007ef00011e000';

const demoReport: VerifyReport = {
  ok: true,
  title_id: demoTitleId,
  versions: [0, 196608],
  has_base: true,
  has_update: true,
  addons: 0,
  build_id: '3ca12dfaaf9c82da064d1698df79cda1a1c3f0a2',
  romfs_files: 2153,
  romfs_bytes: 46030886148,
  steps: [
    { id: 'title', ok: true, detail: `Sorel (${demoTitleId})` },
    { id: 'version', ok: true, detail: 'update NCM 196608' },
    { id: 'base', ok: true, detail: 'base game present' },
    { id: 'exefs', ok: true, detail: '5 modules match' },
    { id: 'romfs', ok: true, detail: '2153 files, 42.9 GiB' },
  ],
};

/** The live input of a demo pad: slow circles on the left stick, two buttons pulsing. */
export function demoPadMotion(nowMs: number): PadState {
  const x = nowMs / 600;
  const names = [
    'south', 'east', 'west', 'north', 'left_shoulder', 'right_shoulder', 'back', 'start', 'guide',
    'left_stick', 'right_stick', 'dpad_up', 'dpad_down', 'dpad_left', 'dpad_right',
  ] as const;
  const buttons: PadState['buttons'] = {};
  for (const name of names) buttons[name] = false;
  buttons.south = Math.sin(x) > 0.6;
  buttons.north = Math.cos(x) > 0.8;
  return {
    buttons,
    axes: {
      leftx: 0.7 * Math.sin(x),
      lefty: 0.7 * Math.cos(x),
      rightx: 0,
      righty: 0,
      left_trigger: 0.2,
      right_trigger: 0.8,
    },
    gyro: [0.5 * Math.sin(x), 0, 0],
    accel: [0, -9.8, 0],
  };
}

function text(value: unknown): string {
  return value == null ? '' : String(value);
}

/** The demo launcher: its state, settings and event handlers live as long as the page. */
export class Preview {
  readonly #query: URLSearchParams;
  readonly #clock: PreviewClock;
  readonly #state: LauncherState;
  readonly #settings: SettingsMap = { output_res: '1920x1080', fps_limit: '60', render_scale: '100' };
  readonly #handlers = new Map<string, Handler>();
  #cancel = false;

  constructor(query: URLSearchParams, clock: PreviewClock = realClock) {
    this.#query = query;
    this.#clock = clock;
    this.#state = demoState(query);
  }

  /** Answers one command as the launcher would, from the demo data. */
  answer(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (cmd === 'check_updates') return Promise.resolve(this.#updateStatus());
    if (cmd === 'install_update') {
      return Promise.reject(new Error('Update installation is available in the desktop compiler.'));
    }
    return new Promise((resolve) => {
      this.#clock.setTimeout(() => resolve(this.#delayedAnswer(cmd, args)), previewDelayMs);
    });
  }

  /** Registers the one handler of an event name; only "prepare" and "game" are ever sent. */
  listen(name: string, handler: Handler): () => void {
    this.#handlers.set(name, handler);
    return () => {
      if (this.#handlers.get(name) === handler) this.#handlers.delete(name);
    };
  }

  #emit(name: 'prepare' | 'game', payload: PrepareEvent | GameEvent): void {
    this.#handlers.get(name)?.(payload);
  }

  #updateStatus(): UpdateStatus {
    const offered = this.#query.has('update');
    return {
      current: '0.1.1',
      latest: offered ? 'v0.2.0' : 'v0.1.1',
      available: offered,
      previous_error: null,
    };
  }

  #delayedAnswer(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'get_state':
        return structuredClone(this.#state);
      case 'set_ui': {
        const patch = args.patch;
        if (patch != null && typeof patch === 'object') Object.assign(this.#state.ui, patch);
        return structuredClone(this.#state);
      }
      case 'set_game':
        this.#state.game.nup = text(args.nup);
        this.#state.game.output = text(args.output);
        return structuredClone(this.#state);
      case 'system_info':
        return structuredClone(demoSystem);
      case 'disk_info':
        return { path: text(args.path), free_gb: 106.2, total_gb: 239 };
      case 'find_nups':
        return [demoGameFile];
      case 'inspect_nup':
        return structuredClone(demoReport);
      case 'start_prepare':
        this.#runDemoBuild();
        return null;
      case 'cancel_prepare':
        this.#cancel = true;
        return null;
      case 'get_settings':
        return { ...this.#settings };
      case 'set_setting':
        this.#settings[text(args.key)] = text(args.value);
        return { ...this.#settings };
      case 'reset_settings':
        if (Array.isArray(args.keys)) for (const key of args.keys) delete this.#settings[text(key)];
        return { ...this.#settings };
      case 'list_pads':
        return structuredClone(demoPads);
      case 'pad_state':
        return demoPadMotion(this.#clock.now());
      case 'pad_rumble':
        return true;
      case 'play':
        this.#clock.setTimeout(() => this.#emit('game', { kind: 'started' }), demoGameStartMs);
        this.#clock.setTimeout(() => this.#emit('game', { kind: 'exited', code: 0 }), demoGameExitMs);
        return null;
      case 'log_tail':
        return '[demo] no log in the browser preview';
      default:
        return null;
    }
  }

  #runDemoBuild(): void {
    this.#cancel = false;
    const tick = (t: number): void => {
      if (this.#cancel) {
        this.#emit('prepare', { kind: 'cancelled' });
        return;
      }
      const r = t / demoTicks;
      const stage = Math.min(7, 1 + Math.floor(7 * r));
      const label = buildStages[stage - 1]!.label;
      this.#emit('prepare', {
        kind: 'progress',
        stage,
        fraction: r,
        text: label,
        elapsed_s: 8 * t,
        eta_s: 8 * (demoTicks - t),
      });
      if (t % 7 === 0) this.#emit('prepare', { kind: 'log', line: `[demo] step ${t}: ${label}` });
      if (t >= demoTicks) {
        this.#emit('prepare', { kind: 'done', fraction: 1 });
        this.#state.game.status = 'complete';
        return;
      }
      this.#clock.setTimeout(() => tick(t + 1), demoTickMs);
    };
    tick(0);
  }
}
