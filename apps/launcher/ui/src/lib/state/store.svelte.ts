// The pages' single observable state: the launcher state, the game settings, the pads, the build
// progress, the game run, the update state, the toasts and the page shown.
import type { Backend } from '../backend';
import { catalog as builtinCatalog, type Catalog, type Setting } from '../catalog';
import { chooseLanguage, setLanguage } from '../i18n/translate.svelte';
import { Latest } from '../latest';
import type { LauncherState, PadInfo, SettingsMap, SystemInfo, UpdateStatus } from '../types';
import {
  appendLogLine,
  applyPrepareEvent,
  hintPadFor,
  idlePrepare,
  readGameEvent,
  readPadList,
  readPrepareEvent,
  readProgress,
  readSettingsMap,
  type HintPad,
  type PrepareRecord,
} from './events';

export type Tone = 'info' | 'ok' | 'warn' | 'err';

export interface Toast {
  id: number;
  text: string;
  tone: Tone;
}

export interface UpdateRecord {
  checking: boolean;
  installing: boolean;
  progress: number;
  info: UpdateStatus | null;
  error: string | null;
}

export interface GameRecord {
  running: boolean;
  lastExit: number | null;
}

export const toastLifetimeMs = 4200;

/** The text a page shows for a rejection: the launcher's own text, unchanged. */
export function failureText(error: unknown): string {
  return String(error);
}

export interface StoreOptions {
  /** The query of the page's address ("page" chooses the start page). */
  query?: () => URLSearchParams;
  catalog?: Catalog;
}

export class Store {
  update = $state<UpdateRecord>({
    checking: false,
    installing: false,
    progress: 0,
    info: null,
    error: null,
  });
  page = $state('home');
  launcher = $state<LauncherState | null>(null);
  system = $state<SystemInfo | null>(null);
  settings = $state<SettingsMap>({});
  pads = $state<PadInfo[]>([]);
  hintPad = $state<HintPad>('keyboard');
  showAdvanced = $state(false);
  toasts = $state<Toast[]>([]);
  prepare = $state<PrepareRecord>(idlePrepare());
  game = $state<GameRecord>({ running: false, lastExit: null });
  /** Numbers the toasts of this page load; not observable. */
  toastId = 0;

  readonly #backend: Backend;
  readonly #query: () => URLSearchParams;
  readonly #catalog: Catalog;
  readonly #writes = new Latest<string>();
  /** The settings map as the launcher last answered it, without the page's pending writes. */
  #saved: SettingsMap = {};
  /**
   * The build log as a plain list, and the reactive list that `prepare.log` gave back for it. A
   * build sends its engine's every line; copying the 200 kept lines through the reactive list
   * would make a signal for each line read, for each line that arrives.
   */
  #logLines: string[] = [];
  #logShown: readonly string[] | null = null;

  constructor(backend: Backend, options: StoreOptions = {}) {
    this.#backend = backend;
    this.#query = options.query ?? (() => new URLSearchParams(window.location.search));
    this.#catalog = options.catalog ?? builtinCatalog;
  }

  /**
   * Reads the launcher state, chooses the language and the start page, and starts the other reads
   * and the event subscriptions without waiting for them. Rejects when get_state fails.
   */
  async init(): Promise<void> {
    const launcher = await this.#backend.state();
    this.launcher = launcher;
    setLanguage(chooseLanguage(launcher.ui?.language, launcher.system_locale));
    const quietly = (work: Promise<unknown>) => void work.catch(() => undefined);

    quietly(
      this.#backend.onUpdateProgress((payload) => {
        const progress = readProgress(payload);
        if (progress !== null) this.update.progress = progress;
      }),
    );
    if (launcher.ui?.check_updates === true) void this.checkUpdates();
    if (launcher.game?.status !== 'complete') this.page = 'setup';
    const start = this.#query().get('page');
    if (start) this.page = start;

    quietly(this.#backend.systemInfo().then((info) => (this.system = info)));
    quietly(this.#backend.settings().then((map) => this.acceptSettings(map)));
    quietly(this.#backend.pads().then((list) => this.setPads(list)));
    quietly(this.#backend.onPads((list) => this.setPads(list)));
    quietly(this.#backend.onPrepare((event) => this.onPrepare(event)));
    quietly(this.#backend.onGame((event) => this.#onGame(event)));
  }

  /** Replaces the pads and derives the glyph family from the first; a malformed list is ignored. */
  setPads(list: unknown): void {
    const pads = readPadList(list);
    if (pads === null) return;
    this.pads = pads;
    const first = pads[0];
    if (first !== undefined) this.hintPad = hintPadFor(first.type);
  }

  /** Applies one build event; a finished build reloads the launcher state and the settings. */
  onPrepare(payload: unknown): void {
    const event = readPrepareEvent(payload);
    if (event === null) return;
    if (event.kind === 'log') {
      if (event.line !== undefined && event.line !== '') this.#appendLog(event.line);
      return;
    }
    if (applyPrepareEvent(this.prepare, event)) {
      this.#reload(this.#backend.state().then((state) => (this.launcher = state)));
      this.#reload(this.#backend.settings().then((map) => this.acceptSettings(map)));
    }
  }

  #appendLog(line: string): void {
    const shown = this.prepare.log;
    // A page that replaced the record (a new build) or its list starts the plain copy anew.
    const current =
      shown === this.#logShown && shown.length === this.#logLines.length ? this.#logLines : [...shown];
    this.#logLines = appendLogLine(current, line);
    this.prepare.log = this.#logLines;
    this.#logShown = this.prepare.log;
  }

  #onGame(payload: unknown): void {
    const event = readGameEvent(payload);
    if (event === null) return;
    if (event.kind === 'started') {
      this.game = { running: true, lastExit: null };
    } else if (event.kind === 'exited') {
      this.game = { running: false, lastExit: event.code ?? null };
      // The game may change its own settings while it runs.
      this.#reload(this.#backend.settings().then((map) => this.acceptSettings(map)));
    }
  }

  /**
   * Takes a settings map that the launcher answered as the one in effect. An answer that is no map
   * of texts is ignored, so every row keeps showing a text.
   */
  acceptSettings(answer: unknown): void {
    const map = readSettingsMap(answer);
    if (map === null) return;
    this.#saved = map;
    this.settings = map;
  }

  /** A reload that fails leaves the field as it was. */
  #reload(work: Promise<unknown>): void {
    work.catch(() => undefined);
  }

  async checkUpdates(): Promise<void> {
    if (this.update.checking || this.update.installing) return;
    this.update.checking = true;
    this.update.error = null;
    try {
      const info = await this.#backend.checkUpdates();
      this.update.info = info;
      this.update.error = info.previous_error ?? null;
    } catch (error) {
      this.update.info = null;
      this.update.error = failureText(error);
    } finally {
      this.update.checking = false;
    }
  }

  async installUpdate(): Promise<void> {
    if (this.update.installing || this.prepare.running || this.game.running) return;
    this.update.installing = true;
    this.update.progress = 0;
    this.update.error = null;
    try {
      // On success the launcher ends itself; `installing` stays true until then.
      await this.#backend.installUpdate();
    } catch (error) {
      this.update.error = failureText(error);
      this.update.installing = false;
    }
  }

  #defaultOf(key: string): string | undefined {
    return this.#catalog.settings.find((s) => s.key === key)?.default;
  }

  /** The current text of a setting: the map's value when it has the key, else the default. */
  value(setting: Pick<Setting, 'key' | 'default'>): string {
    return Object.hasOwn(this.settings, setting.key) ? this.settings[setting.key]! : setting.default;
  }

  /** True as soon as one `when` condition names a value that its setting does not have now. */
  inactive(setting: Pick<Setting, 'when'>): boolean {
    for (const [key, needed] of Object.entries(setting.when ?? {})) {
      const current = Object.hasOwn(this.settings, key)
        ? this.settings[key]
        : (this.#defaultOf(key) ?? '');
      if (current !== needed) return true;
    }
    return false;
  }

  /**
   * Writes one setting: the new text shows at once, the launcher's answer replaces the map. A
   * refusal shows its text as an error toast and puts back the text the launcher holds, so no row
   * goes on showing a value that was never saved. The answer or refusal of a write that a newer
   * write of the same key has replaced is dropped, so the older one never wins over the newer.
   * Resolves with whether the launcher saved the value, so a caller confirms only a real save.
   */
  async set(key: string, value: string): Promise<boolean> {
    this.settings = { ...this.settings, [key]: value };
    const ticket = this.#writes.issue(key);
    try {
      const map = await this.#backend.setSetting(key, value);
      if (ticket.isCurrent()) this.acceptSettings(map);
      return true;
    } catch (error) {
      this.toast(failureText(error), 'err');
      if (ticket.isCurrent()) this.#putBack(key);
      return false;
    }
  }

  #putBack(key: string): void {
    const settings = { ...this.settings };
    if (Object.hasOwn(this.#saved, key)) settings[key] = this.#saved[key]!;
    else delete settings[key];
    this.settings = settings;
  }

  /** Shows a toast for 4200 ms; texts are shown exactly as given. */
  toast(text: string, tone: Tone = 'info'): void {
    this.toastId += 1;
    const id = this.toastId;
    this.toasts = [...this.toasts, { id, text, tone }];
    setTimeout(() => {
      this.toasts = this.toasts.filter((t) => t.id !== id);
    }, toastLifetimeMs);
  }
}
