// Debian's Chromium driven by playwright-core: a fresh profile for every page, the machine's
// flags for a closed network, and no browser download ever.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const chromiumPath = '/usr/bin/chromium';

const flags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface OpenPage {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

export interface OpenOptions {
  reducedMotion?: 'reduce' | 'no-preference';
}

export async function openPage(options: OpenOptions = {}): Promise<OpenPage> {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: install the Debian package chromium`);
  const profile = mkdtempSync(join(tmpdir(), 'lrk-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: flags,
    viewport: { width: 1366, height: 860 },
    reducedMotion: options.reducedMotion ?? 'no-preference',
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // Policy violations are collected from the first script on, so a test can show there were none.
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __cspViolations: string[] }).__cspViolations = seen;
    document.addEventListener('securitypolicyviolation', (e) => seen.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Saves a screenshot for a person to look at, under LRK_UI_TEST_OUTPUT (else test-output/). */
export async function saveScreenshot(page: Page, name: string): Promise<void> {
  const folder = process.env.LRK_UI_TEST_OUTPUT ?? join(process.cwd(), 'test-output');
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, name) });
}

// Installs the fake clock and holds it still: time moves only through clock.runFor, so a slow or
// loaded machine cannot let timers fire between two steps of a test.
export async function holdClock(page: Page): Promise<void> {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
}
