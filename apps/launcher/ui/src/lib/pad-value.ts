// How a controller is named in the game's settings: "pad:<guid>:<n>", n counting the connected
// controllers that share one GUID (two identical pads differ only by n). The settings rows and the
// Controllers page build the value the same way, so a player assignment made on either shows as
// the same entry on both.
import type { Option } from '../controls/logic';
import { translate } from './i18n/translate.svelte';
import type { PadInfo } from './types';

/** The setting value of the n-th connected controller (counted from 1) with this GUID. */
export function padValue(guid: string, n: number): string {
  return `pad:${guid}:${n}`;
}

export interface NumberedPad {
  pad: PadInfo;
  /** Position among the controllers before it and itself that have the same GUID, from 1. */
  n: number;
  value: string;
}

/** Every controller of the list, in list order, with its number and its setting value. */
export function numberPads(pads: readonly PadInfo[]): NumberedPad[] {
  const seen = new Map<string, number>();
  return pads.map((pad) => {
    const n = (seen.get(pad.guid) ?? 0) + 1;
    seen.set(pad.guid, n);
    return { pad, n, value: padValue(pad.guid, n) };
  });
}

/** The setting value of one controller of the list, or null when it is not in the list. */
export function padValueOf(pads: readonly PadInfo[], id: number): string | null {
  return numberPads(pads).find((entry) => entry.pad.id === id)?.value ?? null;
}

/** The label of a numbered controller: its name, and the number in brackets from the second on. */
export function padLabel({ pad, n }: NumberedPad): string {
  return n > 1 ? `${pad.name} (${n})` : pad.name;
}

/**
 * The choices of a player's controller setting: Automatic, keyboard, none, every connected
 * controller, and last the current value when nothing else matches it, so an assignment to a
 * controller that is not connected stays shown and chosen instead of silently changing.
 */
export function padOptions(pads: readonly PadInfo[], current: string): Option[] {
  const options: Option[] = [
    { value: 'auto', label: translate('Automatic') },
    { value: 'keyboard', label: translate('Keyboard and mouse') },
    { value: 'none', label: translate('pads|None') },
    ...numberPads(pads).map((entry) => ({ value: entry.value, label: padLabel(entry) })),
  ];
  if (!options.some((o) => o.value === current)) {
    options.push({ value: current, label: translate('A controller not connected now') });
  }
  return options;
}
