// What the Setup wizard decides apart from drawing: the readiness tiles, the free-space rule, the
// state of a build stage row, the names of the check steps and the way times are written.
import { translate } from '../../lib/i18n/translate.svelte';
import type { PrepareRecord } from '../../lib/state/events';
import type { DiskInfo, LauncherState, SystemInfo } from '../../lib/types';

/** Gibibytes the build needs on the game folder's drive; the Welcome fact says the same. */
export const neededFreeGb = 25;
/** Below this much memory the build cannot run. */
export const minimumRamGb = 15;
/** Below this much memory the build runs with fewer compile jobs. */
export const recommendedRamGb = 31;

export type Step = 0 | 1 | 2 | 3 | 4 | 5;
export const welcomeStep = 0;
export const gameFileStep = 1;
export const checksStep = 2;
export const locationStep = 3;
export const buildStep = 4;
export const doneStep = 5;
export const lastStep = doneStep;

export type TileTone = 'ok' | 'warn' | 'bad';

export interface Requirement {
  pass: boolean;
  warn: boolean;
  label: string;
  detail: string;
}

/**
 * The three readiness tiles of this PC, translated; empty until the system report is there.
 * Each test reads the unrounded figure, so 14.6 GB of memory fails though its detail says 15.
 */
export function requirements(system: SystemInfo | null): Requirement[] {
  if (system === null) return [];
  const gpu = system.gpus[0];
  return [
    {
      pass: system.avx2,
      warn: false,
      label: translate('Processor with AVX2'),
      detail: `${system.cpu} · ${system.threads} ${translate('threads')}`,
    },
    {
      // Any loader version passes: the tile names the version the port targets, not a test.
      pass: system.vulkan !== null,
      warn: false,
      label: translate('Vulkan 1.3 graphics'),
      detail: gpu !== undefined ? gpu.name : translate('No GPU found'),
    },
    {
      pass: system.ram_gb >= minimumRamGb,
      warn: system.ram_gb < recommendedRamGb,
      label: translate('Memory'),
      detail: `${Math.round(system.ram_gb)} GB (${translate('32 GB recommended')})`,
    },
  ];
}

export function tileTone(tile: Pick<Requirement, 'pass' | 'warn'>): TileTone {
  if (!tile.pass) return 'bad';
  return tile.warn ? 'warn' : 'ok';
}

/**
 * Whether the build may start as far as free space goes: yes without a disk report (the query
 * failed), else only with at least the needed space, compared unrounded. A drive the launcher
 * does not know reports 0 free and so blocks the build.
 */
export function diskOk(disk: DiskInfo | null): boolean {
  if (disk === null) return true;
  return disk.free_gb !== null && disk.free_gb >= neededFreeGb;
}

/** The step a newly shown wizard opens on: a running build, else a built game, else Welcome. */
export function initialStep(prepare: Pick<PrepareRecord, 'running'>, launcher: LauncherState | null): Step {
  if (prepare.running) return buildStep;
  if (launcher?.game.status === 'complete') return doneStep;
  return welcomeStep;
}

/** A share 0..1 as a whole percentage; 0.995 already reads 100 while the build still runs. */
export function percent(fraction: number): number {
  return Math.round(fraction * 100);
}

/** A duration in seconds as "M min SS s" or "S s"; "—" when absent or not a finite number. */
export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds)) return '—';
  const whole = Math.round(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole - minutes * 60;
  if (minutes >= 1) return `${minutes} min ${String(rest).padStart(2, '0')} s`;
  return `${whole} s`;
}

export type StageState = 'done' | 'active' | 'failed' | 'pending';

/**
 * The state of the row of stage `n` (1..7): the first rule that holds decides. A cancelled build
 * shows its interrupted stage as pending again, since continuing starts that stage anew.
 */
export function stageState(n: number, prepare: Pick<PrepareRecord, 'stage' | 'running' | 'result'>): StageState {
  if (n < prepare.stage || prepare.result === 'done') return 'done';
  if (n === prepare.stage && prepare.running) return 'active';
  if (n === prepare.stage && prepare.result === 'error') return 'failed';
  return 'pending';
}

/** The translated name of a check step; an id this page does not know is shown as it is. */
export function verifyStepLabel(id: string): string {
  switch (id) {
    case 'title':
      return translate('Game');
    case 'version':
      return translate('Update 3.0.0');
    case 'base':
      return translate('Base game');
    case 'exefs':
      return translate('Program code');
    case 'romfs':
      return translate('Game resources');
    default:
      return id;
  }
}

/** The first 16 characters of a build id, the empty text without one. */
export function shortBuildId(buildId: string | null): string {
  return buildId === null ? '' : buildId.slice(0, 16);
}
