// The button glyphs of the hints: one label per family and button.
import type { HintPad } from '../lib/state/events';

export type GlyphButton = 'a' | 'b' | 'x' | 'y' | 'lb' | 'rb' | 'start' | 'dpad';
type Column = Record<GlyphButton, string>;

const labels: Readonly<Record<HintPad, Column>> = {
  keyboard: { a: 'Enter', b: 'Esc', x: 'X', y: 'Y', lb: 'PgUp', rb: 'PgDn', start: 'F5', dpad: '↑↓' },
  xbox: { a: 'A', b: 'B', x: 'X', y: 'Y', lb: 'LB', rb: 'RB', start: '☰', dpad: '✚' },
  playstation: { a: '✕', b: '○', x: '□', y: '△', lb: 'L1', rb: 'R1', start: '≡', dpad: '✚' },
  nintendo: { a: 'A', b: 'B', x: 'X', y: 'Y', lb: 'L', rb: 'R', start: '+', dpad: '✚' },
};

const xboxColours: Partial<Record<GlyphButton, string>> = {
  a: '#6ecb63',
  b: '#e5534b',
  x: '#4d8fe8',
  y: '#e8c34d',
};

const faceButtons: ReadonlySet<string> = new Set(['a', 'b', 'x', 'y']);

export interface GlyphLook {
  label: string;
  /** The letter colour, or null for the text colour. */
  colour: string | null;
  round: boolean;
  key: boolean;
}

/** How a button's glyph looks in a family; a family that is none of the first three is "nintendo". */
export function glyphLook(button: GlyphButton, family: string): GlyphLook {
  const column: HintPad =
    family === 'keyboard' || family === 'xbox' || family === 'playstation' ? family : 'nintendo';
  const keyboard = column === 'keyboard';
  return {
    label: labels[column][button] ?? '',
    colour: column === 'xbox' ? (xboxColours[button] ?? null) : null,
    round: !keyboard && faceButtons.has(button),
    key: keyboard,
  };
}
