// The pages' only client of the launcher: one method per command, event and framework service.
// Inside the launcher window it goes through the framework modules, loaded on first use; in
// preview mode it answers from the demo launcher and loads none of them.
import type { Preview } from './preview';
import { demoGameFile, demoOutputFolder } from './preview';
import type {
  DialogOptions,
  DiskInfo,
  GameEvent,
  LauncherState,
  PadInfo,
  PadState,
  PrepareEvent,
  SettingsMap,
  SystemInfo,
  UiPrefs,
  UpdateProgress,
  UpdateStatus,
  VerifyReport,
} from './types';

export type Unsubscribe = () => void | Promise<void>;

/** The framework's page modules, as the backend loads them. */
export interface FrameworkLoaders {
  invoke(): Promise<typeof import('./framework/invoke')>;
  event(): Promise<typeof import('./framework/event')>;
  window(): Promise<typeof import('./framework/window')>;
  dialog(): Promise<typeof import('./framework/dialog')>;
}

/** Each framework module is imported on its first use and reused after. */
export const lazyFramework: FrameworkLoaders = {
  invoke: () => import('./framework/invoke'),
  event: () => import('./framework/event'),
  window: () => import('./framework/window'),
  dialog: () => import('./framework/dialog'),
};

export type WindowAction = 'minimize' | 'maximize' | 'close' | (string & {});

export class Backend {
  readonly inLauncher: boolean;
  readonly #preview: Preview | null;
  readonly #framework: FrameworkLoaders;

  /** With `preview` the backend runs in preview mode; without it, over the framework modules. */
  constructor(preview: Preview | null, framework: FrameworkLoaders = lazyFramework) {
    this.#preview = preview;
    this.#framework = framework;
    this.inLauncher = preview === null;
  }

  /** Sends one command; no retry, no time-out, no translation of the failure. */
  async invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.#preview !== null) return (await this.#preview.answer(name, args)) as T;
    const { invoke } = await this.#framework.invoke();
    return invoke<T>(name, args);
  }

  /** Subscribes `callback` to an event's payloads; resolves with the operation that ends it. */
  async listenEvent<T>(name: string, callback: (payload: T) => void): Promise<Unsubscribe> {
    if (this.#preview !== null) {
      return this.#preview.listen(name, (payload) => callback(payload as T));
    }
    const { listen } = await this.#framework.event();
    return listen<T>(name, (record) => callback(record.payload));
  }

  state = () => this.invokeCommand<LauncherState>('get_state');
  setUi = (patch: Partial<UiPrefs>) => this.invokeCommand<LauncherState>('set_ui', { patch });
  setGame = (nup: string, update: string | null, dlc: string | null, output: string) =>
    this.invokeCommand<LauncherState>('set_game', { nup, update, dlc, output });
  settings = () => this.invokeCommand<SettingsMap>('get_settings');
  setSetting = (key: string, value: string) =>
    this.invokeCommand<SettingsMap>('set_setting', { key, value });
  resetSettings = (keys: string[]) => this.invokeCommand<SettingsMap>('reset_settings', { keys });
  systemInfo = () => this.invokeCommand<SystemInfo>('system_info');
  diskInfo = (path: string) => this.invokeCommand<DiskInfo>('disk_info', { path });
  findNups = () => this.invokeCommand<string[]>('find_nups');
  inspectNup = (path: string, update: string | null) =>
    this.invokeCommand<VerifyReport>('inspect_nup', { path, update });
  startPrepare = () => this.invokeCommand<null>('start_prepare');
  cancelPrepare = () => this.invokeCommand<null>('cancel_prepare');
  onPrepare = (callback: (event: PrepareEvent) => void) => this.listenEvent('prepare', callback);
  play = () => this.invokeCommand<null>('play');
  onGame = (callback: (event: GameEvent) => void) => this.listenEvent('game', callback);
  pads = () => this.invokeCommand<PadInfo[]>('list_pads');
  onPads = (callback: (pads: PadInfo[]) => void) => this.listenEvent('pads', callback);
  padState = (id: number) => this.invokeCommand<PadState | null>('pad_state', { id });
  rumble = (id: number, low: number, high: number, ms: number) =>
    this.invokeCommand<boolean>('pad_rumble', { id, low, high, ms });
  openFolder = (kind: string) => this.invokeCommand<null>('open_folder', { kind });
  logTail = (kind: string) => this.invokeCommand<string>('log_tail', { kind });
  licenses = () => this.invokeCommand<string>('licenses');
  checkUpdates = () => this.invokeCommand<UpdateStatus>('check_updates');
  installUpdate = () => this.invokeCommand<null>('install_update');
  onUpdateProgress = (callback: (progress: UpdateProgress) => void) =>
    this.listenEvent('update-progress', callback);

  /** The file dialog for one .nup file: the chosen path, or null when cancelled. */
  pickFile = (title: string) =>
    this.#pick(demoGameFile, {
      title,
      multiple: false,
      directory: false,
      filters: [{ name: 'NUP', extensions: ['nup'] }],
    });

  /** The folder dialog: the chosen folder, or null when cancelled. */
  pickFolder = (title: string) =>
    this.#pick(demoOutputFolder, { title, multiple: false, directory: true });

  async #pick(demoAnswer: string, options: DialogOptions): Promise<string | null> {
    if (this.#preview !== null) return demoAnswer;
    const { open } = await this.#framework.dialog();
    const chosen = await open(options);
    return typeof chosen === 'string' ? chosen : null;
  }

  /** "minimize", "maximize" (toggles maximised) or anything else (close); nothing in preview. */
  async windowAction(action: WindowAction): Promise<void> {
    if (this.#preview !== null) return;
    const { getCurrentWindow } = await this.#framework.window();
    const current = getCurrentWindow();
    if (action === 'minimize') await current.minimize();
    else if (action === 'maximize') await current.toggleMaximize();
    else await current.close();
  }
}
