// What the settings pages derive from the catalog and the settings map: which control a setting
// gets, its options, the text a slider writes, the changed mark and which rows a page shows.
import type { Option } from '../controls/logic';
import type { Catalog, Setting } from './catalog';
import { translate, translateCatalog } from './i18n/translate.svelte';
import { padOptions } from './pad-value';
import type { PadInfo, SettingsMap, SystemInfo } from './types';

export type ControlKind = 'toggle' | 'slider' | 'segmented' | 'cycle';

/** Choices with up to this many options are shown side by side; longer lists cycle. */
const segmentedLimit = 4;

export function controlFor(setting: Pick<Setting, 'kind' | 'choices'>): ControlKind {
  if (setting.kind === 'toggle') return 'toggle';
  if (setting.kind === 'slider') return 'slider';
  if (setting.kind === 'dynamic') return 'cycle';
  return (setting.choices?.length ?? 0) <= segmentedLimit ? 'segmented' : 'cycle';
}

/**
 * The text a slider writes for a number: rounded to 4 decimals, in its shortest decimal form.
 * The rounding takes off the noise of binary fractions (0.1 + 0.2 writes "0.3"), and a negative
 * number that rounds to zero writes "0", since the launcher accepts plain decimals only.
 */
export function sliderText(value: number): string {
  const rounded = Math.round(value * 1e4) / 1e4;
  return String(rounded === 0 ? 0 : rounded);
}

/**
 * The number a slider shows for a stored text; the empty text reads as 0. A text that is no
 * number (edited by hand, say) shows the catalog default; the stored text is left alone until the
 * player moves the slider.
 */
export function sliderNumber(text: string, setting: Pick<Setting, 'default'>): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : Number(setting.default);
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

export function sliderRange(setting: Pick<Setting, 'min' | 'max' | 'step'>): SliderRange {
  return { min: setting.min ?? 0, max: setting.max ?? 100, step: setting.step ?? 1 };
}

/**
 * The graphics card choices: Automatic, then every card the system reported. A stored card that
 * is not among them gets no entry: the cycling control shows the stored text itself.
 */
export function gpuOptions(system: SystemInfo | null): Option[] {
  return [
    { value: '', label: translate('Automatic') },
    ...(system?.gpus ?? []).map((gpu) => ({ value: String(gpu.index), label: gpu.name })),
  ];
}

export interface LiveLists {
  system: SystemInfo | null;
  pads: readonly PadInfo[];
}

/** The options a setting's control offers, given the current value and the live lists. */
export function optionsFor(setting: Setting, current: string, live: LiveLists): Option[] {
  if (setting.kind === 'dynamic') {
    if (setting.source === 'gpus') return gpuOptions(live.system);
    if (setting.source === 'pads') return padOptions(live.pads, current);
    return [];
  }
  return (setting.choices ?? []).map((c) => ({ value: c.value, label: translateCatalog(c.label) }));
}

/**
 * True when the map holds the key with a text other than the default. The comparison is of texts:
 * "1.0" against the default "1" is a change, and a key the map lacks never is.
 */
export function isChanged(settings: SettingsMap, setting: Pick<Setting, 'key' | 'default'>): boolean {
  return Object.hasOwn(settings, setting.key) && settings[setting.key] !== setting.default;
}

/** The settings of a group, in catalog order, without the advanced ones unless they are shown. */
export function visibleRows(catalog: Catalog, group: string, showAdvanced: boolean): Setting[] {
  return catalog.settings.filter((s) => s.group === group && (showAdvanced || s.advanced !== true));
}

/** How many advanced settings of a group are hidden now. */
export function hiddenAdvanced(catalog: Catalog, group: string, showAdvanced: boolean): number {
  if (showAdvanced) return 0;
  return catalog.settings.filter((s) => s.group === group && s.advanced === true).length;
}

/** Every key of a group, hidden ones included, in catalog order: what "Restore defaults" clears. */
export function groupKeys(catalog: Catalog, group: string): string[] {
  return catalog.settings.filter((s) => s.group === group).map((s) => s.key);
}
