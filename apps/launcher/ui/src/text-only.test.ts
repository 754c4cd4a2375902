// Texts from the launcher, the engine and the controllers (error texts, details, log lines, pad
// names) reach the pages as plain text; no page source may turn a text into markup.
import { describe, expect, it } from 'vitest';

describe('page sources', () => {
  it('never set markup from a text', () => {
    const sources = import.meta.glob(['/src/**/*.ts', '/src/**/*.svelte', '!/src/**/*.test.ts'], {
      query: '?raw',
      import: 'default',
      eager: true,
    }) as Record<string, string>;
    expect(Object.keys(sources).length).toBeGreaterThan(10);
    const markup = /\{@html\b|\.innerHTML\b|\.outerHTML\b|insertAdjacentHTML|document\.write\b/;
    const offenders = Object.entries(sources)
      .filter(([, text]) => markup.test(text))
      .map(([file]) => file);
    expect(offenders).toEqual([]);
  });
});
