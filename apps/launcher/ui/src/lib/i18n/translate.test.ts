import { afterEach, describe, expect, it } from 'vitest';

import { catalogTexts } from '../catalog';
import { buildStages } from '../stages';
import { italian, sameInEveryLanguage } from './it';
import { chooseLanguage, pageLanguage, setLanguage, translate, translateCatalog } from './translate.svelte';

afterEach(() => setLanguage('en'));

describe('chooseLanguage', () => {
  it.each([
    ['auto', 'it', 'CH', 'it'],
    ['auto', 'en', 'SM', 'it'],
    ['auto', 'la', 'VA', 'it'],
    ['auto', 'de', 'CH', 'en'],
    ['auto', 'en', '', 'en'],
    ['en', 'it', 'IT', 'en'],
    ['it', 'en', 'US', 'it'],
    ['fr', 'it', 'IT', 'it'],
  ])('preference %s with locale %s-%s gives %s', (preference, language, country, expected) => {
    expect(chooseLanguage(preference, { language, country })).toBe(expected);
  });

  it('gives English without a locale, whatever the preference other than it', () => {
    expect(chooseLanguage('auto', null)).toBe('en');
    expect(chooseLanguage(undefined, undefined)).toBe('en');
  });
});

describe('translate', () => {
  it('strips a context tag in English and uses the tagged entry in Italian', () => {
    expect(translate('pads|None')).toBe('None');
    expect(translate('led|Light')).toBe('Light');
    setLanguage('it');
    expect(translate('pads|None')).toBe('Nessuno');
    expect(translate('led|Light')).toBe('Luce');
    expect(translate('Light')).toBe('Leggera');
  });

  it.each([
    ['|Text', 'Text'],
    ['|', ''],
    ['tag|', ''],
    ['||Text', '|Text'],
  ])('without an entry shows %j as %j in English and Italian', (text, shown) => {
    expect(translate(text)).toBe(shown);
    setLanguage('it');
    expect(translate(text)).toBe(shown);
  });

  it('fills placeholders in English and Italian, every occurrence, leaving unknown ones', () => {
    expect(translate('Show {n} advanced options', { n: 3 })).toBe('Show 3 advanced options');
    expect(translate('{a} and {a} but {b}', { a: 1.5 })).toBe('1.5 and 1.5 but {b}');
    setLanguage('it');
    expect(translate('Show {n} advanced options', { n: 3 })).toBe('Mostra 3 opzioni avanzate');
    expect(translate('Larkspur {version} is available', { version: 'v0.2.0' })).toBe('È disponibile Larkspur v0.2.0');
  });

  // Apostrophes are part of the Italian values: some typographic, some straight.
  it.each([
    ['Automatic follows your system.', 'Automatica segue il sistema.'],
    ['Check for updates at startup', 'Cerca aggiornamenti all’avvio'],
    ['Close the launcher when the game starts', "Chiudi il launcher all'avvio del gioco"],
    ['Otherwise it waits and shows how the session went.', "Altrimenti resta aperto e mostra com'è andata la sessione."],
    ['The compiler will restart when the update is ready.', 'Il compilatore si riavvierà quando l’aggiornamento sarà pronto.'],
  ])('shows %j in Italian as %j', (text, italianText) => {
    setLanguage('it');
    expect(translate(text)).toBe(italianText);
  });

  it('never fills a placeholder inside a value it has put in', () => {
    expect(translate('{name} is now player {n}', { name: 'Pad {n}', n: 2 })).toBe('Pad {n} is now player 2');
  });

  it('shows launcher messages as written, less anything before a bar when they have no entry', () => {
    setLanguage('it');
    expect(translate('Could not reach GitHub. Check your connection and try again.')).toBe(
      'Impossibile contattare GitHub. Controlla la connessione e riprova.',
    );
    expect(translate('GitHub update check failed (500)')).toBe('GitHub update check failed (500)');
    expect(translate('left|right|rest')).toBe('right|rest');
  });

  it('leaves catalog texts without an entry as they are, and strips no tag', () => {
    setLanguage('it');
    expect(translateCatalog('1920 × 1080')).toBe('1920 × 1080');
    expect(translateCatalog('Deutsch')).toBe('Deutsch');
    expect(translateCatalog('Fullscreen')).toBe('Schermo intero');
    expect(translateCatalog('pads|Unknown')).toBe('pads|Unknown');
  });

  it('sets the document language with the page language', () => {
    setLanguage('it');
    expect(pageLanguage()).toBe('it');
    expect(document.documentElement.lang).toBe('it');
  });
});

// Every text literal handed to translate() in the page sources, so that a new page text without
// its Italian entry shows up here by name.
function translatedLiterals(): string[] {
  const sources = import.meta.glob(['/src/**/*.ts', '/src/**/*.svelte', '!/src/**/*.test.ts', '!/src/test/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>;
  const found = new Set<string>();
  const call = /\btranslate\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
  for (const text of Object.values(sources)) {
    for (const match of text.matchAll(call)) found.add(match[2]!.replace(/\\(.)/g, '$1'));
  }
  return [...found];
}

describe('the Italian table', () => {
  it('has an entry for every text of the pages and of the catalog', () => {
    const texts = new Set([...translatedLiterals(), ...catalogTexts(), ...buildStages.map((s) => s.label)]);
    const missing = [...texts].filter((t) => !Object.hasOwn(italian, t) && !sameInEveryLanguage.has(t));
    expect(missing).toEqual([]);
  });

  it('keeps the placeholders of every key and leaves no value empty', () => {
    const names = (text: string) => [...text.matchAll(/\{([A-Za-z]+)\}/g)].map((m) => m[1]).sort();
    const broken = Object.entries(italian).filter(([key, value]) => value === '' || names(key).join() !== names(value).join());
    expect(broken).toEqual([]);
  });

  // Values the pages must show exactly, typographic and straight apostrophes as they stand.
  it.each([
    ['Automatic follows your system.', 'Automatica segue il sistema.'],
    ['Close the launcher when the game starts', "Chiudi il launcher all'avvio del gioco"],
    ['Check for updates at startup', 'Cerca aggiornamenti all’avvio'],
    ['{free} GB free of {total} GB', '{free} GB liberi su {total} GB'],
    ['At least {gb} GB are needed', 'Servono almeno {gb} GB'],
    ['Everything matches. Build ID {id}.', 'Tutto corrisponde. Build ID {id}.'],
    ['Setup', 'Preparazione'],
    ['Controllers', 'Controller'],
  ])('gives %j the Italian %j', (key, value) => {
    expect(italian[key]).toBe(value);
  });

  it('gives no entry to the texts that read the same in every language', () => {
    expect([...sameInEveryLanguage].filter((t) => Object.hasOwn(italian, t))).toEqual([]);
  });
});
