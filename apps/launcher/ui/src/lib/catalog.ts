// The settings catalog that the pages carry: the same file the launcher validates against, so the
// two copies cannot drift apart.
import catalogJson from '../../catalog.json';

export interface Choice {
  value: string;
  label: string;
}

export interface Setting {
  key: string;
  section?: string;
  group: string;
  kind: 'choice' | 'toggle' | 'slider' | 'dynamic' | (string & {});
  label: string;
  help: string;
  default: string;
  choices?: Choice[];
  min?: number;
  max?: number;
  step?: number;
  format?: string;
  unit?: string;
  restart?: boolean;
  advanced?: boolean;
  when?: Record<string, string>;
  source?: 'gpus' | 'pads' | (string & {});
}

export interface Group {
  id: string;
  label: string;
  advanced?: boolean;
}

export interface Catalog {
  file: string;
  groups: Group[];
  settings: Setting[];
}

export const catalog: Catalog = catalogJson as Catalog;

/** The intro line of each settings page, shown under its title and translated as catalog text. */
export const groupIntros: Readonly<Record<string, string>> = {
  display:
    'Resolution, window, frame rate and image quality. Changes are saved at once; the ones marked restart apply the next time the game starts.',
  picture:
    'Colour adjustments applied when the picture is shown. They cost nothing in performance.',
  game: 'Language and console mode.',
  audio: 'Sound output.',
  controls:
    'Players, controllers and feel. Keyboard and button bindings are in the game menu (Esc → Controls).',
  performance:
    'Engine options for speed and memory. The defaults are the tested ones: change them only to compare or to work around a problem.',
  diagnostics: 'Options for bug reports. They slow the game down.',
};

/** Every text of the catalog that the pages show: group labels, setting labels, help, choices. */
export function catalogTexts(c: Catalog = catalog): string[] {
  const texts = new Set<string>();
  for (const g of c.groups) texts.add(g.label);
  for (const s of c.settings) {
    texts.add(s.label);
    texts.add(s.help);
    for (const choice of s.choices ?? []) texts.add(choice.label);
  }
  for (const intro of Object.values(groupIntros)) texts.add(intro);
  return [...texts];
}
