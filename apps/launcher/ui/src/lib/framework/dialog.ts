// Page-side binding of the native file and folder dialog.
import type { DialogOptions } from '../types';
import { invoke } from './invoke';

/** Resolves with the chosen path, a list of paths, or null when the dialog was cancelled. */
export function open(options: DialogOptions): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}
