import { describe, expect, it } from 'vitest';

import { playLabel, summaryText } from './play';

describe('Play page', () => {
  it.each([
    [{}, '1920x1080 · 60 FPS'],
    [{ output_res: '2560x1440', fps_limit: '120' }, '2560x1440 · 120 FPS'],
    [{ fps_limit: '0', render_scale: '100' }, '1920x1080 · 0 FPS'],
  ])('summary of %o reads %s', (settings, text) => {
    expect(summaryText(settings)).toBe(text);
  });

  it.each([
    [true, true, 'Playing…'],
    [true, false, 'Playing…'],
    [false, true, 'Starting…'],
    [false, false, 'Play'],
  ] as const)('running %s, starting %s: %s', (running, starting, label) => {
    expect(playLabel(running, starting)).toBe(label);
  });
});
