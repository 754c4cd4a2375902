// The launcher's pages in rail order, which is also the order LB and RB switch through.

export interface PageEntry {
  id: string;
  /** English; translated where it is shown. */
  label: string;
  icon: string;
  /** Listed only while the "Advanced pages" switch is on. */
  advanced?: boolean;
}

export const pageList: readonly PageEntry[] = [
  { id: 'home', label: 'Play', icon: 'play' },
  { id: 'setup', label: 'Setup', icon: 'setup' },
  { id: 'display', label: 'Display', icon: 'display' },
  { id: 'picture', label: 'Picture', icon: 'picture' },
  { id: 'game', label: 'Game', icon: 'game' },
  { id: 'audio', label: 'Audio', icon: 'audio' },
  { id: 'controls', label: 'Controls', icon: 'controls' },
  { id: 'pads', label: 'Controllers', icon: 'pads' },
  { id: 'performance', label: 'Performance', icon: 'performance', advanced: true },
  { id: 'diagnostics', label: 'Diagnostics', icon: 'diagnostics', advanced: true },
  { id: 'system', label: 'System', icon: 'system' },
];

/** The pages the rail lists now. */
export function shownPages(showAdvanced: boolean): readonly PageEntry[] {
  return showAdvanced ? pageList : pageList.filter((p) => p.advanced !== true);
}

export type ViewKind = 'play' | 'setup' | 'pads' | 'system' | 'settings';

/** Four ids have pages of their own; every other id, listed or not, is a settings group. */
export function viewFor(id: string): ViewKind {
  switch (id) {
    case 'home':
      return 'play';
    case 'setup':
    case 'pads':
    case 'system':
      return id;
    default:
      return 'settings';
  }
}
