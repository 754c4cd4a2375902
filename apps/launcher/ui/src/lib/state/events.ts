// Reading event payloads that arrive from outside the page. A payload of the wrong shape is
// refused as a whole (the caller keeps its state); a field of the wrong type counts as absent.
import type { GameEvent, PadInfo, PrepareEvent, SettingsMap } from '../types';

export type HintPad = 'keyboard' | 'playstation' | 'xbox' | 'nintendo';

export interface PrepareRecord {
  running: boolean;
  stage: number;
  fraction: number;
  text: string;
  elapsed: number;
  eta: number | null;
  log: string[];
  result: 'done' | 'error' | 'cancelled' | null;
  error: string | null;
}

export const logLimit = 200;

export function idlePrepare(): PrepareRecord {
  return {
    running: false,
    stage: 0,
    fraction: 0,
    text: '',
    elapsed: 0,
    eta: null,
    log: [],
    result: null,
    error: null,
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** A `PrepareEvent` with only its well-typed fields, or null when it is not one at all. */
export function readPrepareEvent(payload: unknown): PrepareEvent | null {
  if (!isRecord(payload) || typeof payload.kind !== 'string') return null;
  const event: PrepareEvent = { kind: payload.kind };
  const stage = finite(payload.stage);
  if (stage !== undefined) event.stage = stage;
  const fraction = finite(payload.fraction);
  if (fraction !== undefined) event.fraction = fraction;
  const text = textOf(payload.text);
  if (text !== undefined) event.text = text;
  const elapsed = finite(payload.elapsed_s);
  if (elapsed !== undefined) event.elapsed_s = elapsed;
  const eta = finite(payload.eta_s);
  if (eta !== undefined) event.eta_s = eta;
  const line = textOf(payload.line);
  if (line !== undefined) event.line = line;
  return event;
}

/** The build log with one more line: at most `logLimit` lines, the oldest dropped first. */
export function appendLogLine(log: readonly string[], line: string): string[] {
  const kept = log.slice(Math.max(0, log.length - (logLimit - 1)));
  kept.push(line);
  return kept;
}

/**
 * Applies one build event to the record in place. Returns true when the build finished with
 * "done", after which the caller reads the launcher state and the settings again.
 */
export function applyPrepareEvent(record: PrepareRecord, event: PrepareEvent): boolean {
  switch (event.kind) {
    case 'progress':
      record.running = true;
      if (event.stage !== undefined && event.stage !== 0) record.stage = event.stage;
      if (event.fraction !== undefined) record.fraction = event.fraction;
      if (event.text !== undefined && event.text !== '') record.text = event.text;
      if (event.elapsed_s !== undefined) record.elapsed = event.elapsed_s;
      record.eta = event.eta_s ?? null;
      return false;
    case 'log':
      if (event.line === undefined || event.line === '') return false;
      record.log = appendLogLine(record.log, event.line);
      return false;
    case 'done':
      record.running = false;
      record.fraction = 1;
      record.result = 'done';
      return true;
    case 'error':
      record.running = false;
      record.result = 'error';
      record.error = event.text ?? null;
      return false;
    case 'cancelled':
      record.running = false;
      record.result = 'cancelled';
      return false;
    default:
      return false;
  }
}

/** A `GameEvent`, or null when the payload is not one; a code that is no number reads as null. */
export function readGameEvent(payload: unknown): GameEvent | null {
  if (!isRecord(payload) || typeof payload.kind !== 'string') return null;
  const code = finite(payload.code);
  return { kind: payload.kind, code: code ?? null };
}

function isPadInfo(value: unknown): value is PadInfo {
  if (!isRecord(value)) return false;
  const flags = ['gen2', 'has_gyro', 'has_accel', 'has_rumble', 'has_trigger_rumble', 'has_led'];
  return (
    finite(value.id) !== undefined &&
    typeof value.guid === 'string' &&
    typeof value.name === 'string' &&
    typeof value.type === 'string' &&
    flags.every((flag) => typeof value[flag] === 'boolean') &&
    (value.battery === null || finite(value.battery) !== undefined) &&
    (value.wired === null || typeof value.wired === 'boolean')
  );
}

/** The pad list, or null when the payload is not a list of well-formed `PadInfo` records. */
export function readPadList(payload: unknown): PadInfo[] | null {
  if (!Array.isArray(payload) || !payload.every(isPadInfo)) return null;
  return payload;
}

/** A settings map: an object of texts, or null when the payload is not one. */
export function readSettingsMap(payload: unknown): SettingsMap | null {
  if (!isRecord(payload)) return null;
  return Object.values(payload).every((v) => typeof v === 'string') ? (payload as SettingsMap) : null;
}

/** The glyph family of the hints from the first pad's type. */
export function hintPadFor(type: string): HintPad {
  if (type.startsWith('ps')) return 'playstation';
  if (type.startsWith('xbox') || type === 'standard' || type === 'unknown') return 'xbox';
  return 'nintendo';
}

/** An update-progress payload: a finite number kept within 0..1, else null. */
export function readProgress(payload: unknown): number | null {
  const value = finite(payload);
  return value === undefined ? null : Math.min(1, Math.max(0, value));
}
