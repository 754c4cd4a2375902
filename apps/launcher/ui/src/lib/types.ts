// The launcher's JSON records as the pages receive them: same field names and nesting as the
// launcher writes them, enums as string-literal unions.

export interface VerifyStep {
  id: 'title' | 'version' | 'base' | 'exefs' | 'romfs' | (string & {});
  ok: boolean;
  detail: string;
}

export interface VerifyReport {
  ok: boolean;
  title_id: string;
  versions: number[];
  has_base: boolean;
  has_update: boolean;
  addons: number;
  build_id: string | null;
  romfs_files: number;
  romfs_bytes: number;
  steps: VerifyStep[];
}

export interface UiPrefs {
  language: string;
  close_on_play: boolean;
  check_updates: boolean;
  jobs: number;
  rate_unlock: boolean;
}

export type GameStatus = 'complete' | 'incomplete' | 'none';

export interface GameState {
  nup: string | null;
  update_nup: string | null;
  dlc_nup: string | null;
  output: string;
  status: GameStatus;
  built_at: string | null;
  nup_present: boolean;
}

export interface SystemLocale {
  language: string;
  country: string;
}

export interface LauncherState {
  version: string;
  engine_dir: string | null;
  data_dir: string;
  game: GameState;
  ui: UiPrefs;
  system_locale: SystemLocale;
  gantry: boolean;
}

/** Setting key -> value text; a key that is missing has its catalog default. */
export type SettingsMap = Record<string, string>;

export interface Gpu {
  index: number;
  name: string;
  vendor: 'NVIDIA' | 'AMD' | 'Intel' | 'Other';
  vram_gb: number;
  discrete: boolean;
}

export interface SystemInfo {
  os: string;
  cpu: string;
  threads: number;
  avx2: boolean;
  ram_gb: number;
  gpus: Gpu[];
  vulkan: string | null;
}

export interface DiskInfo {
  path: string;
  free_gb: number | null;
  total_gb: number | null;
}

export type PadType =
  | 'standard'
  | 'xbox360'
  | 'xboxone'
  | 'ps3'
  | 'ps4'
  | 'ps5'
  | 'switch_pro'
  | 'joycon_left'
  | 'joycon_right'
  | 'joycon_pair'
  | 'gamecube'
  | 'unknown';

export interface PadInfo {
  id: number;
  guid: string;
  name: string;
  type: PadType;
  gen2: boolean;
  has_gyro: boolean;
  has_accel: boolean;
  has_rumble: boolean;
  has_trigger_rumble: boolean;
  has_led: boolean;
  battery: number | null;
  wired: boolean | null;
}

export type PadButtonName =
  | 'south'
  | 'east'
  | 'west'
  | 'north'
  | 'back'
  | 'guide'
  | 'start'
  | 'left_stick'
  | 'right_stick'
  | 'left_shoulder'
  | 'right_shoulder'
  | 'dpad_up'
  | 'dpad_down'
  | 'dpad_left'
  | 'dpad_right'
  | 'misc1';

export type PadAxisName = 'leftx' | 'lefty' | 'rightx' | 'righty' | 'left_trigger' | 'right_trigger';

export interface PadState {
  buttons: Partial<Record<PadButtonName, boolean>>;
  axes: Partial<Record<PadAxisName, number>>;
  gyro: [number, number, number] | null;
  accel: [number, number, number] | null;
}

export type NavButton = 'up' | 'down' | 'left' | 'right' | 'a' | 'b' | 'lb' | 'rb' | 'start';

export interface PadNavEvent {
  button: NavButton;
  down: boolean;
}

export interface UpdateStatus {
  current: string;
  latest: string | null;
  available: boolean;
  previous_error: string | null;
}

/** Payload of the "update-progress" event: downloaded share of the package, 0..1. */
export type UpdateProgress = number;

export interface PrepareEvent {
  kind: 'progress' | 'log' | 'done' | 'error' | 'cancelled' | (string & {});
  stage?: number;
  fraction?: number;
  text?: string;
  elapsed_s?: number;
  eta_s?: number;
  line?: string;
}

export interface GameEvent {
  kind: 'started' | 'exited' | 'perf' | (string & {});
  code?: number | null;
}

/** The options of the framework's file and folder dialog. */
export interface DialogOptions {
  title: string;
  multiple: false;
  directory: boolean;
  filters?: { name: string; extensions: string[] }[];
}
