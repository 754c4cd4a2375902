// Typed records with fixed defaults; each test overrides only what it is about.
import type { LauncherState, PadInfo, UpdateStatus } from '../lib/types';

export function launcherState(
  overrides: Partial<Omit<LauncherState, 'game' | 'ui'>> & {
    game?: Partial<LauncherState['game']>;
    ui?: Partial<LauncherState['ui']>;
  } = {},
): LauncherState {
  const { game, ui, ...rest } = overrides;
  return {
    version: '0.1.1',
    engine_dir: '/opt/larkspur/engine',
    data_dir: '/home/player/.local/share/Larkspur',
    system_locale: { language: 'en', country: 'US' },
    gantry: false,
    ...rest,
    game: {
      nup: '/games/sorel.nup',
      update_nup: null,
      dlc_nup: null,
      output: '/games/sorel',
      status: 'complete',
      built_at: '2026-11-16T19:42:00Z',
      nup_present: true,
      ...game,
    },
    ui: {
      language: 'auto',
      close_on_play: false,
      check_updates: false,
      jobs: 0,
      rate_unlock: false,
      ...ui,
    },
  };
}

export function padInfo(overrides: Partial<PadInfo> = {}): PadInfo {
  return {
    id: 1,
    guid: '030000005e0400008e02000010010000',
    name: 'Pad',
    type: 'xboxone',
    gen2: false,
    has_gyro: false,
    has_accel: false,
    has_rumble: true,
    has_trigger_rumble: false,
    has_led: false,
    battery: null,
    wired: true,
    ...overrides,
  };
}

export function updateStatus(overrides: Partial<UpdateStatus> = {}): UpdateStatus {
  return { current: '0.1.1', latest: 'v0.1.1', available: false, previous_error: null, ...overrides };
}
