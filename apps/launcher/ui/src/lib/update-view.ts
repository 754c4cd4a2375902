// What the update panel shows for the store's update record: the state's heading and line, the
// error line, the note while a build or the game runs, and its two buttons. Texts are English,
// with the values of their placeholders; the panel translates them.
import type { UpdateRecord } from './state/store.svelte';

export interface PanelText {
  text: string;
  values?: Record<string, string | number>;
}

export interface UpdateView {
  heading: PanelText;
  line: string;
  /** The launcher's text for the error line, or null when there is none. */
  error: string | null;
  /** Shows "Close the game and wait for setup to finish before updating." */
  busyNote: boolean;
  /** "Update and restart": null when not offered. */
  install: { disabled: boolean } | null;
  /** "Check for updates": null in the banner. */
  check: { disabled: boolean } | null;
}

/**
 * A share 0..1 as a whole percentage, halves upward, rounded on the decimal number the share is
 * written as. The binary number nearest to 0.145 lies just below it, so 0.145 × 100 computes to
 * 14.4999…; the shortest decimal digits that name the number give 15, as the text promises.
 */
export function wholePercent(share: number): number {
  // The store keeps the share within 0..1; anything else is rounded as it computes.
  if (!(share >= 0) || !Number.isFinite(share)) return Math.round(share * 100);
  const [mantissa = '0', exponent = '0'] = share.toExponential().split('e');
  const digits = mantissa.replace('.', '');
  // One digit stands before the mantissa's point, so the percentage has exponent + 3 whole digits.
  const wholeDigits = Number(exponent) + 3;
  if (wholeDigits < 0) return 0;
  const whole = Number(digits.slice(0, wholeDigits).padEnd(wholeDigits, '0'));
  return (digits[wholeDigits] ?? '0') >= '5' ? whole + 1 : whole;
}

/** `busy`: a build or the game runs. `startup`: the banner form, which has no check button. */
export function updateView(update: UpdateRecord, busy: boolean, startup: boolean): UpdateView {
  const { checking, installing, progress, info, error } = update;
  const available = info?.available === true;

  let heading: PanelText;
  let line: string;
  if (installing) {
    heading = { text: 'Downloading update… {percent}%', values: { percent: wholePercent(progress) } };
    line = 'The compiler will restart when the update is ready.';
  } else if (available) {
    heading = { text: 'Larkspur {version} is available', values: { version: info?.latest ?? '' } };
    line = 'Update the compiler and engine bundle. Your game, settings and saves are kept.';
  } else {
    heading = { text: 'Compiler updates' };
    if (checking) line = 'Checking for updates…';
    else if (typeof info?.latest === 'string' && info.latest !== '') line = 'The compiler is up to date.';
    else if (info != null) line = 'No release is available yet.';
    else line = 'Check GitHub for a new compiler version.';
  }

  return {
    heading,
    line,
    error: typeof error === 'string' && error !== '' ? error : null,
    busyNote: busy && available,
    install: available ? { disabled: busy || installing } : null,
    check: startup ? null : { disabled: checking || installing },
  };
}
