// What the setting controls do with a value and a key, apart from drawing: kept free of the DOM
// so that it reads as the rules it follows.

export interface Option {
  value: string;
  label: string;
}

/**
 * The value that Left or Right reports on a segmented choice, or null when the key does nothing:
 * no wrap at either end, and from a value that is none of the options only Right moves (to the
 * first option).
 */
export function segmentedStep(
  options: readonly Option[],
  value: string,
  key: 'ArrowLeft' | 'ArrowRight',
): string | null {
  const index = options.findIndex((o) => o.value === value);
  if (key === 'ArrowLeft') return index > 0 ? options[index - 1]!.value : null;
  const next = index < 0 ? 0 : index + 1;
  return next < options.length ? options[next]!.value : null;
}

/** The text a cycling choice shows: the matching option's label, else the value itself. */
export function cycleShown(options: readonly Option[], value: string): string {
  return options.find((o) => o.value === value)?.label ?? value;
}

/**
 * The value one step away on a cycling choice, wrapping at both ends; a value that is none of
 * the options counts as the first. Null when there are no options.
 */
export function cycleStep(options: readonly Option[], value: string, step: -1 | 1): string | null {
  const count = options.length;
  if (count === 0) return null;
  const position = Math.max(0, options.findIndex((o) => o.value === value));
  return options[(position + step + count) % count]!.value;
}

/** Decimals of a "%.Nf" format; any other format, and none, shows whole numbers. */
export function formatDecimals(format: string | undefined): number {
  const match = /^%\.(\d)f$/.exec(format ?? '');
  return match ? Number(match[1]) : 0;
}

/** The slider's readout: the number with the format's decimals, then a blank and the unit. */
export function sliderReadout(value: number, format?: string, unit?: string): string {
  const shown = value.toFixed(formatDecimals(format));
  return unit ? `${shown} ${unit}` : shown;
}

/** How far the track is filled, in per cent of its length, kept within the track. */
export function sliderFill(value: number, min: number, max: number): number {
  if (!(max > min)) return 0;
  return Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
}
