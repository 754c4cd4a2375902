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
    ['Otherwise it waits and shows how the session went.', "Altrimenti resta aperto e mostra com'è andata la sessione."],
    ['The compiler will restart when the update is ready.', 'Il compilatore si riavvierà quando l’aggiornamento sarà pronto.'],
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
