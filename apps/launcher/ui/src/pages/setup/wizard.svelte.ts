// The Setup wizard's own state and what its buttons do: the step, the chosen packages and game
// folder, the search, the check and the disk query, and the start of a build. It lives as long as
// the page is shown; what it saves reaches the launcher only through set_game and set_ui.
import type { Backend } from '../../lib/backend';
import { translate } from '../../lib/i18n/translate.svelte';
import { Latest } from '../../lib/latest';
import { idlePrepare } from '../../lib/state/events';
import { failureText, type Store } from '../../lib/state/store.svelte';
import type { DiskInfo, VerifyReport } from '../../lib/types';
import {
  buildStep,
  checksStep,
  diskOk,
  doneStep,
  gameFileStep,
  initialStep,
  locationStep,
  type Step,
} from './logic';

export type PackageKind = 'game' | 'update' | 'dlc';

function dialogTitle(kind: PackageKind): string {
  if (kind === 'game') return translate('Choose your game file (.nup)');
  if (kind === 'update') return translate('Choose the update file (.nup)');
  return translate('Choose the DLC file (.nup)');
}

export class SetupWizardState {
  gameFile = $state<string | null>(null);
  updateFile = $state<string | null>(null);
  dlcFile = $state<string | null>(null);
  folder = $state('');
  found = $state<string[]>([]);
  report = $state<VerifyReport | null>(null);
  checking = $state(false);
  checkError = $state<string | null>(null);
  disk = $state<DiskInfo | null>(null);
  showExtra = $state(false);
  showLog = $state(false);
  /** A disk query for the folder shown is under way. */
  diskPending = $state(false);
  /** A press of "Build the game" or "Continue the build" has not been answered yet. */
  starting = $state(false);

  #step = $state<Step>(0);
  #searching = false;
  readonly #store: Store;
  readonly #backend: Backend;
  // A check or disk query that a newer one replaced, or whose file or folder is no longer the one
  // shown, must not decide what the player sees: its answer could unlock "Continue" or "Build the
  // game" for something it never looked at.
  readonly #requests = new Latest<'check' | 'disk'>();

  constructor(store: Store, backend: Backend) {
    this.#store = store;
    this.#backend = backend;
    const game = store.launcher?.game;
    this.gameFile = game?.nup ?? null;
    this.updateFile = game?.update_nup ?? null;
    this.dlcFile = game?.dlc_nup ?? null;
    this.folder = game?.output ?? '';
    this.#step = initialStep(store.prepare, store.launcher);
  }

  get step(): Step {
    return this.#step;
  }

  /** Moving to another step; entering the Game file or Location step starts its lookup. */
  set step(next: Step) {
    if (next === this.#step) return;
    this.#step = next;
    if (next === gameFileStep) this.#searchOnce();
    if (next === locationStep) void this.#queryDisk();
  }

  get canContinue(): boolean {
    return this.report !== null && this.report.ok;
  }

  get diskOk(): boolean {
    return diskOk(this.disk);
  }

  get canBuild(): boolean {
    return this.diskOk && this.folder !== '' && !this.diskPending && !this.starting;
  }

  /**
   * Searches the PC once for each entry of the Game file step, and only while nothing was found:
   * an empty answer must not start the next full scan of every drive.
   */
  #searchOnce(): void {
    if (this.found.length > 0 || this.#searching) return;
    this.#searching = true;
    this.#backend
      .findNups()
      .then((paths) => {
        if (Array.isArray(paths)) this.found = paths;
      })
      .catch(() => undefined)
      .finally(() => (this.#searching = false));
  }

  async pickPackage(kind: PackageKind): Promise<void> {
    const chosen = await this.#backend.pickFile(dialogTitle(kind));
    if (chosen === null) return;
    if (kind === 'game') this.gameFile = chosen;
    else if (kind === 'update') this.updateFile = chosen;
    else this.dlcFile = chosen;
    this.report = null;
  }

  chooseFound(path: string): void {
    this.gameFile = path;
    this.report = null;
  }

  async checkGameFile(): Promise<void> {
    const path = this.gameFile;
    if (path === null) return;
    const update = this.updateFile;
    this.step = checksStep;
    this.checking = true;
    this.checkError = null;
    this.report = null;
    const ticket = this.#requests.issue('check');
    const shown = () => ticket.isCurrent() && this.gameFile === path && this.updateFile === update;
    try {
      const report = await this.#backend.inspectNup(path, update);
      if (shown()) this.report = report;
    } catch (error) {
      if (shown()) this.checkError = failureText(error);
    } finally {
      if (ticket.isCurrent()) this.checking = false;
    }
  }

  async chooseFolder(): Promise<void> {
    const chosen = await this.#backend.pickFolder(translate('Choose where the built game goes'));
    if (chosen === null) return;
    if (chosen !== this.folder) {
      this.folder = chosen;
      // The figures shown belong to the drive of the folder that was there before.
      this.disk = null;
    }
    await this.#queryDisk();
  }

  async #queryDisk(): Promise<void> {
    const folder = this.folder;
    if (folder === '') return;
    const ticket = this.#requests.issue('disk');
    this.diskPending = true;
    let answer: DiskInfo | null = null;
    try {
      answer = await this.#backend.diskInfo(folder);
    } catch {
      answer = null;
    }
    if (!ticket.isCurrent()) return;
    this.diskPending = false;
    if (this.folder === folder) this.disk = answer;
  }

  /** Saves the choices, starts the build and shows it; a refusal ends the build record as failed. */
  async startBuild(): Promise<void> {
    const nup = this.gameFile;
    // A second press while the first is unanswered would be refused as "A build is already
    // running" and mark the build that the first press started as failed.
    if (nup === null || this.starting) return;
    this.starting = true;
    try {
      try {
        this.#store.launcher = await this.#backend.setGame(nup, this.updateFile, this.dlcFile, this.folder);
      } catch (error) {
        this.#refused(error);
        return;
      }
      this.#store.prepare = { ...idlePrepare(), running: true, stage: 1 };
      this.step = buildStep;
      try {
        await this.#backend.startPrepare();
      } catch (error) {
        this.#refused(error);
      }
    } finally {
      this.starting = false;
    }
  }

  #refused(error: unknown): void {
    const prepare = this.#store.prepare;
    prepare.running = false;
    prepare.result = 'error';
    prepare.error = failureText(error);
  }

  /** Asks the launcher to stop the engine; the view changes only with the build's last event. */
  stop(): void {
    this.#backend.cancelPrepare().catch(() => undefined);
  }

  /** Follows the build record: a build that finishes while it is shown opens Done. */
  follow(): void {
    if (this.#step === buildStep && this.#store.prepare.result === 'done') this.step = doneStep;
  }

  /** Saves one build option at once; a refusal leaves the launcher state, and so the control, as it was. */
  async saveOption(patch: { jobs: number } | { rate_unlock: boolean }): Promise<void> {
    try {
      this.#store.launcher = await this.#backend.setUi(patch);
    } catch {
      // The control keeps showing the stored value, which is what the launcher still has.
    }
  }
}
