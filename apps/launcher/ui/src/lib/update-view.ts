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

/** `busy`: a build or the game runs. `startup`: the banner form, which has no check button. */
export function updateView(update: UpdateRecord, busy: boolean, startup: boolean): UpdateView {
  const { checking, installing, progress, info, error } = update;
  const available = info?.available === true;

  let heading: PanelText;
  let line: string;
  if (installing) {
    heading = { text: 'Downloading update… {percent}%', values: { percent: Math.round(progress * 100) } };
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
