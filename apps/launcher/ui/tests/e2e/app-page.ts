// Opening the built pages at one page, in preview mode or behind a fake bridge that answers as a
// launcher with a game in the given state, with the clock held still.
import type { Page } from 'playwright-core';

import { launcherState, padInfo } from '../../src/test/factories';
import { holdClock, openPage, type OpenPage } from './browser';
import { installFakeBridge, type BridgeScript } from './fake-bridge';

export { launcherState, padInfo };

export interface AppOptions {
  /** The address query, "?page=display&lang=en" for instance. */
  query: string;
  /** Runs the pages inside a "launcher window" answered by this script. */
  bridge?: BridgeScript;
}

export async function openApp(serverUrl: string, options: AppOptions): Promise<OpenPage> {
  const open = await openPage({ reducedMotion: 'reduce' });
  if (options.bridge !== undefined) {
    await installFakeBridge(open.page, {
      get_state: { value: launcherState() },
      get_settings: { value: {} },
      ...options.bridge,
    });
  }
  await holdClock(open.page);
  await open.page.goto(`${serverUrl}${options.query}`);
  // Preview answers take 120 ms each, and the settings and system reads follow get_state.
  await open.page.clock.runFor(500);
  await open.page.locator('main .view').waitFor();
  return open;
}

/** The rows of the settings card, by setting key, in page order. */
export function rowKeys(page: Page): Promise<string[]> {
  return page.locator('.card.list .row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-key') ?? ''));
}

export function row(page: Page, key: string) {
  return page.locator(`.row[data-key="${key}"]`);
}

/** The texts of the toasts shown now, with their tone. */
export function toasts(page: Page): Promise<string[]> {
  return page.locator('.toast').evaluateAll((list) => list.map((t) => `${t.className.replace(/\s*svelte-\S+/g, '')}: ${t.textContent}`));
}

/** The set_setting and reset_settings arguments the page has sent, in order. */
export async function writes(page: Page): Promise<unknown[]> {
  const calls = await page.evaluate(() => window.__fakeBridge.calls);
  return calls.filter((c) => c.cmd === 'set_setting' || c.cmd === 'reset_settings').map((c) => c.args);
}

/** Settles every held call of `cmd` with `value`. */
export function answerHeld(page: Page, cmd: string, value: unknown): Promise<void> {
  return page.evaluate(
    ([name, answer]) => {
      const fake = window.__fakeBridge;
      for (const held of fake.held.filter((h) => h.cmd === name)) held.resolve(answer);
      fake.held = fake.held.filter((h) => h.cmd !== name);
    },
    [cmd, value] as const,
  );
}
