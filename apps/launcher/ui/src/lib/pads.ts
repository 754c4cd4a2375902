// What the Controllers page draws of a controller: its brand and chips, the tester's button cells,
// and where the live input puts the stick dots, trigger fills and motion bars. Every reading of the
// live input that is missing or no finite number draws as rest.
import { translate } from './i18n/translate.svelte';
import type { PadAxisName, PadButtonName, PadInfo, PadState } from './types';

/** The brand of a controller type; only "Generic" is a text of the pages and so translated. */
export function brandLabel(pad: Pick<PadInfo, 'type' | 'gen2'>): string {
  const type = pad.type;
  if (type.startsWith('ps')) return 'PlayStation';
  if (type.startsWith('xbox')) return 'Xbox';
  if (type === 'gamecube') return 'GameCube';
  if (type.startsWith('switch') || type.startsWith('joycon')) {
    return pad.gen2 ? 'Nintendo Switch 2' : 'Nintendo Switch';
  }
  return translate('Generic');
}

/** The chips of a pad card in their order: brand, connection, then the features it has. */
export function padChips(pad: PadInfo): string[] {
  const chips = [brandLabel(pad)];
  if (pad.wired !== null) chips.push(translate(pad.wired ? 'Wired' : 'Wireless'));
  if (pad.has_gyro) chips.push(translate('Motion'));
  if (pad.has_rumble) chips.push(translate('Rumble'));
  if (pad.has_trigger_rumble) chips.push(translate('Trigger rumble'));
  if (pad.has_led) chips.push(translate('led|Light'));
  return chips;
}

/** A charge below this many percent shows in the warning colour. */
export const lowBattery = 25;

export function batteryLow(battery: number): boolean {
  return battery < lowBattery;
}

/** The tester's button cells in display order; the texts are the same in every language. */
export const buttonCells: readonly { name: PadButtonName; text: string }[] = [
  { name: 'south', text: 'A / ✕' },
  { name: 'east', text: 'B / ○' },
  { name: 'west', text: 'X / □' },
  { name: 'north', text: 'Y / △' },
  { name: 'left_shoulder', text: 'L' },
  { name: 'right_shoulder', text: 'R' },
  { name: 'back', text: '−' },
  { name: 'start', text: '+' },
  { name: 'left_stick', text: 'L3' },
  { name: 'right_stick', text: 'R3' },
  { name: 'guide', text: '⌂' },
  { name: 'misc1', text: '◉' },
  { name: 'dpad_up', text: '↑' },
  { name: 'dpad_down', text: '↓' },
  { name: 'dpad_left', text: '←' },
  { name: 'dpad_right', text: '→' },
];

export interface StickAxes {
  label: string;
  x: PadAxisName;
  y: PadAxisName;
}

/** The two sticks; their labels are translated where they are drawn. */
export const sticks: readonly StickAxes[] = [
  { label: 'Left stick', x: 'leftx', y: 'lefty' },
  { label: 'Right stick', x: 'rightx', y: 'righty' },
];

/** The two triggers; their labels are the same in every language. */
export const triggers: readonly { label: string; axis: PadAxisName }[] = [
  { label: 'ZL / L2 / LT', axis: 'left_trigger' },
  { label: 'ZR / R2 / RT', axis: 'right_trigger' },
];

/** The rumble tests: motor strengths as fractions of full strength, and the length. */
export const rumbleTests: readonly { label: string; low: number; high: number; ms: number }[] = [
  { label: 'Light', low: 0.35, high: 0.15, ms: 400 },
  { label: 'Strong', low: 1, high: 1, ms: 600 },
];

function finite(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function field(value: unknown, key: string | number): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string | number, unknown>)[key] : undefined;
}

/** One axis of the live input, 0 when there is none. */
export function axisValue(state: PadState | null, name: PadAxisName): number {
  return finite(field(field(state, 'axes'), name));
}

export function isPressed(state: PadState | null, name: PadButtonName): boolean {
  return field(field(state, 'buttons'), name) === true;
}

/** One of the three gyroscope readings, 0 when there is none. */
export function gyroValue(state: PadState | null, index: number): number {
  const gyro = field(state, 'gyro');
  return Array.isArray(gyro) ? finite(gyro[index]) : 0;
}

/**
 * Where the centre of a stick's dot sits, in percent of the ring from its left and top edge: a full
 * deflection stops 8 % short of the edge. The values are not clamped.
 */
export function stickPoint(x: number, y: number): { left: number; top: number } {
  return { left: 50 + 42 * x, top: 50 + 42 * y };
}

/** The height of a trigger's fill in percent of its bar. */
export function triggerHeight(value: number): number {
  return 100 * value;
}

/** The width of a motion bar in percent: a rate of 2.5 or more fills it. */
export function gyroWidth(value: number): number {
  return Math.min(100, 40 * Math.abs(value));
}
