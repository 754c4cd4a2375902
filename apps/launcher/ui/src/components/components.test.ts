import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';

import Glyph from './Glyph.svelte';
import { glyphLook, type GlyphButton } from './glyphs';
import Icon from './Icon.svelte';
import { iconPaths } from './icons';

describe('Icon', () => {
  it('draws a named icon as a stroked path, play filled as well, at the asked size', () => {
    const { container } = render(Icon, { name: 'folder', size: 14 });
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('14');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe('M3 6h6l2 2h10v11H3z');
    const play = render(Icon, { name: 'play' }).container.querySelector('svg')!;
    expect(play.getAttribute('fill')).toBe('currentColor');
    expect(play.getAttribute('width')).toBe('20');
  });

  it('draws info for a name it does not know, and knows every page and window icon', () => {
    const { container } = render(Icon, { name: 'toString' });
    expect(container.querySelector('path')!.getAttribute('d')).toBe(iconPaths.info);
    expect(Object.keys(iconPaths)).toHaveLength(28);
  });
});

describe('Glyph', () => {
  const buttons: GlyphButton[] = ['a', 'b', 'x', 'y', 'lb', 'rb', 'start', 'dpad'];
  it.each([
    ['keyboard', ['Enter', 'Esc', 'X', 'Y', 'PgUp', 'PgDn', 'F5', '↑↓']],
    ['xbox', ['A', 'B', 'X', 'Y', 'LB', 'RB', '☰', '✚']],
    ['playstation', ['✕', '○', '□', '△', 'L1', 'R1', '≡', '✚']],
    ['nintendo', ['A', 'B', 'X', 'Y', 'L', 'R', '+', '✚']],
    ['anything else', ['A', 'B', 'X', 'Y', 'L', 'R', '+', '✚']],
  ])('labels the %s family', (family, labels) => {
    expect(buttons.map((b) => glyphLook(b, family).label)).toEqual(labels);
  });

  it('colours only the xbox letters, rounds face buttons of pads and marks keyboard keys', () => {
    expect(buttons.map((b) => glyphLook(b, 'xbox').colour)).toEqual([
      '#6ecb63', '#e5534b', '#4d8fe8', '#e8c34d', null, null, null, null,
    ]);
    expect(buttons.filter((b) => glyphLook(b, 'nintendo').colour !== null)).toEqual([]);
    expect(buttons.filter((b) => glyphLook(b, 'playstation').round)).toEqual(['a', 'b', 'x', 'y']);
    expect(buttons.filter((b) => glyphLook(b, 'keyboard').round)).toEqual([]);
    expect(buttons.every((b) => glyphLook(b, 'keyboard').key)).toBe(true);

    const cap = render(Glyph, { button: 'b', family: 'xbox' }).container.querySelector('.glyph') as HTMLElement;
    expect(cap).toHaveTextContent('B');
    expect(cap).toHaveClass('round');
    expect(cap.style.color).toMatch(/#e5534b|rgb\(229, 83, 75\)/);
    const key = render(Glyph, { button: 'start', family: 'keyboard' }).container.querySelector('.glyph') as HTMLElement;
    expect(key).toHaveTextContent('F5');
    expect(key).toHaveClass('key');
    expect(key.style.color).toBe('');
  });
});
