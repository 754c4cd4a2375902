// Opening the test harness page, in preview mode or behind a fake bridge, with the clock held.
import type { Page } from 'playwright-core';

import type { Backend } from '../../src/lib/backend';
import type { Store } from '../../src/lib/state/store.svelte';

import { holdClock, openPage, type OpenOptions, type OpenPage } from './browser';
import { installFakeBridge, type BridgeScript } from './fake-bridge';

export interface HarnessOptions extends OpenOptions {
  query?: string;
  /** Runs the page inside a "launcher window" answered by this script. */
  bridge?: BridgeScript;
  /** Waits for the store's start-up to finish. */
  ready?: boolean;
}

export interface Snapshot {
  page: string;
  launcher: { version: string; game: { status: string } } | null;
  settings: Record<string, string>;
  pads: { id: number; name: string }[];
  hintPad: string;
  toasts: { id: number; text: string; tone: string }[];
  prepare: { running: boolean; stage: number; fraction: number; text: string; log: string[]; result: string | null; error: string | null };
  game: { running: boolean; lastExit: number | null };
  update: { checking: boolean; installing: boolean; progress: number; info: unknown; error: string | null };
}

declare global {
  interface Window {
    __harness: { store: Store; backend: Backend; snapshot(): Snapshot };
  }
}

export async function openHarness(url: string, options: HarnessOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  if (options.bridge !== undefined) await installFakeBridge(open.page, options.bridge);
  await holdClock(open.page);
  await open.page.goto(`${url}${options.query ?? ''}`);
  if (options.ready !== false) {
    await open.page.clock.runFor(200);
    await open.page.locator('#init', { hasText: /^(ready|failed)/ }).waitFor();
  }
  return open;
}

export function snapshot(page: Page): Promise<Snapshot> {
  return page.evaluate(() => window.__harness.snapshot());
}

export function logOf(page: Page): Promise<string[]> {
  return page.locator('#log li').allTextContents();
}
