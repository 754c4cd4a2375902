// A scripted launcher bridge installed before the page's own scripts run, so the pages take their
// launcher paths: commands answer from a table, subscriptions are recorded, and the test pushes
// events and settles held answers from outside.
import type { Page } from 'playwright-core';

/** How one command answers: a value, a rejection text, or held until the test settles it. */
export type Scripted = { value: unknown } | { reject: string } | { hold: true };

export type BridgeScript = Record<string, Scripted>;

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeBridgeHandle {
  script: BridgeScript;
  calls: BridgeCall[];
  held: { cmd: string; args: Record<string, unknown>; resolve(v: unknown): void; reject(t: string): void }[];
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __fakeBridge: FakeBridgeHandle;
  }
}

export async function installFakeBridge(page: Page, script: BridgeScript = {}): Promise<void> {
  await page.addInitScript((initial: BridgeScript) => {
    const subscriptions = new Map<string, number[]>();
    const fake: FakeBridgeHandle = {
      script: initial,
      calls: [],
      held: [],
      emit(event, payload) {
        // The launcher hands each event as a task of its own, after JSON has carried it.
        const text = JSON.stringify(payload);
        for (const id of subscriptions.get(event) ?? []) {
          window.__LRK_BRIDGE__?.deliver?.(id, text === undefined ? undefined : JSON.parse(text));
        }
      },
    };
    window.__fakeBridge = fake;
    window.__LRK_BRIDGE__ = {
      invoke(cmd: string, args: Record<string, unknown>) {
        const copy = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        fake.calls.push({ cmd, args: copy });
        if (cmd === 'plugin:event|listen') {
          const ids = subscriptions.get(copy.event as string) ?? [];
          ids.push(copy.handler as number);
          subscriptions.set(copy.event as string, ids);
          return Promise.resolve(copy.handler);
        }
        const entry = fake.script[cmd];
        if (entry === undefined) return Promise.resolve(null);
        if ('hold' in entry) {
          return new Promise((resolve, reject) => fake.held.push({ cmd, args: copy, resolve, reject }));
        }
        if ('reject' in entry) return Promise.reject(entry.reject);
        return Promise.resolve(JSON.parse(JSON.stringify(entry.value)));
      },
    };
  }, script);
}

/** The commands the page has sent so far, framework commands included. */
export function bridgeCalls(page: Page): Promise<BridgeCall[]> {
  return page.evaluate(() => window.__fakeBridge.calls);
}

export function emitEvent(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(([e, p]) => window.__fakeBridge.emit(e as string, p), [event, payload] as const);
}
