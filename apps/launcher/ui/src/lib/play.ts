// What the Play page derives from the store: the summary of the picture settings and the label of
// the Play button.
import type { SettingsMap } from './types';

/** The settings the Play page offers at once; shown in catalog order. */
export const quickKeys: readonly string[] = ['output_res', 'fullscreen', 'fps_limit'];

/** "<resolution> · <frame rate> FPS" from the raw stored values, defaults where the map has none. */
export function summaryText(settings: SettingsMap): string {
  const stored = (key: string, fallback: string) =>
    Object.hasOwn(settings, key) ? settings[key]! : fallback;
  return `${stored('output_res', '1920x1080')} · ${stored('fps_limit', '60')} FPS`;
}

/** The running game outranks the local starting flag, whichever of the two arrives first. */
export function playLabel(running: boolean, starting: boolean): 'Playing…' | 'Starting…' | 'Play' {
  if (running) return 'Playing…';
  return starting ? 'Starting…' : 'Play';
}
