// Page translation: English text is the key of the Italian table; the page language is chosen
// from the stored preference and the system locale, and every drawn text follows it at once.
import type { SystemLocale } from '../types';
import { italian } from './it';

export type Language = 'en' | 'it';

const translations: Readonly<Record<Language, Readonly<Record<string, string>> | null>> = {
  en: null,
  it: italian,
};

const current = $state<{ language: Language }>({ language: 'en' });

/** The page language; reading it inside a component makes that component follow changes. */
export function pageLanguage(): Language {
  return current.language;
}

/** Makes `code` the page language and the document's language. */
export function setLanguage(code: Language): void {
  current.language = code;
  if (typeof document !== 'undefined') document.documentElement.lang = code;
}

/** "en" or "it" as stored; anything else follows the locale: Italian for it, IT, SM or VA. */
export function chooseLanguage(preference: string | null | undefined, locale?: SystemLocale | null): Language {
  if (preference === 'en' || preference === 'it') return preference;
  if (locale != null) {
    if (locale.language === 'it') return 'it';
    if (locale.country === 'IT' || locale.country === 'SM' || locale.country === 'VA') return 'it';
  }
  return 'en';
}

function lookup(text: string): string | undefined {
  const table = translations[current.language];
  return table != null && Object.hasOwn(table, text) ? table[text] : undefined;
}

export type Values = Readonly<Record<string, string | number>>;

/**
 * The UI text translation. Without an entry the text after its first "|" is shown (a context tag
 * is never shown). Placeholders are filled in one pass, so a value that itself contains "{name}"
 * (a controller's name, a release tag) is shown as it is and never filled again.
 */
export function translate(text: string, values?: Values): string {
  let result = lookup(text);
  if (result === undefined) {
    const bar = text.indexOf('|');
    result = bar >= 0 ? text.slice(bar + 1) : text;
  }
  if (values === undefined) return result;
  return result.replace(/\{([A-Za-z]+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

/** The catalog text translation: the table's entry, else the text unchanged. */
export function translateCatalog(text: string): string {
  return lookup(text) ?? text;
}
