// Speed of the frame in Chromium, each beside the bare browser work it builds on:
// - a spatial focus move over a page of 200 controls, beside a bare element.focus();
// - a page switch from the rail click to the new view laid out and to the next painted frame,
//   beside a bare swap of the same amount of DOM.
// Run with `npm run bench` after the page build; prints a table, asserts nothing.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, inject, it } from 'vitest';

import { openPage, type OpenPage } from '../tests/e2e/browser';
import { servePages, type PageServer } from '../tests/e2e/server';

const rounds = Number(process.env.LRK_BENCH_ROUNDS ?? 100);

let open: OpenPage;
const servers: PageServer[] = [];
const rows: [string, string][] = [];

beforeAll(async () => {
  open = await openPage({ reducedMotion: 'reduce' });
});
afterAll(async () => {
  await open.close();
  for (const s of servers) await s.close();
  console.log(`\nLauncher pages in Chromium (${rounds} rounds each)`);
  for (const [name, value] of rows) console.log(`  ${name.padEnd(52)} ${value}`);
});

async function serve(root: string): Promise<string> {
  const server = await servePages(root);
  servers.push(server);
  return server.url;
}

function describeTimes(times: number[]): string {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return `median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${sorted.at(-1)!.toFixed(3)} ms`;
}

it('moveFocus over 200 candidates', async () => {
  const page: Page = open.page;
  await page.goto(`${await serve(inject('distDir'))}?lang=en&page=display`);
  await page.locator('main .view').waitFor();
  // Two hundred buttons in the page view beside the rail's, each move made through the page's
  // own key handler, as an arrow key makes it.
  const result = await page.evaluate((n) => {
    const grid = document.createElement('div');
    grid.style.cssText = 'display:grid;grid-template-columns:repeat(16,56px);gap:6px';
    for (let i = 0; i < 200 - document.querySelectorAll('.rail button, .rail input').length; i++) {
      const button = document.createElement('button');
      button.className = 'btn';
      button.textContent = String(i);
      grid.append(button);
    }
    document.querySelector('.view')!.append(grid);
    const buttons = [...grid.querySelectorAll('button')];
    const keys = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'];
    buttons[40]!.focus();
    void document.body.getBoundingClientRect();
    const moves: number[] = [];
    for (let i = 0; i < n; i++) {
      const event = new KeyboardEvent('keydown', { key: keys[i % 4], bubbles: true, cancelable: true });
      const t0 = performance.now();
      document.activeElement!.dispatchEvent(event);
      moves.push(performance.now() - t0);
      if (!event.defaultPrevented) throw new Error('a move found nothing');
    }
    const bare: number[] = [];
    for (let i = 0; i < n; i++) {
      const target = buttons[(i * 7) % buttons.length]!;
      const t0 = performance.now();
      target.focus();
      bare.push(performance.now() - t0);
    }
    // A move reads boxes, so it pays for the style and layout the previous focus change left due.
    const bareLaidOut: number[] = [];
    for (let i = 0; i < n; i++) {
      const target = buttons[(i * 7) % buttons.length]!;
      const t0 = performance.now();
      target.focus();
      void target.getBoundingClientRect();
      bareLaidOut.push(performance.now() - t0);
    }
    return { moves, bare, bareLaidOut };
  }, rounds);
  rows.push(['moveFocus, 200 candidates (arrow key)', describeTimes(result.moves)]);
  rows.push(['bare element.focus()', describeTimes(result.bare)]);
  rows.push(['bare element.focus() and one box read', describeTimes(result.bareLaidOut)]);
});

it('page switch from a rail click', async () => {
  const page: Page = open.page;
  await page.goto(`${await serve(inject('distDir'))}?lang=en`);
  await page.locator('main .view').waitFor();
  const result = await page.evaluate(async (n) => {
    const settle = async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    // The frame after the one that paints the change has begun: a task posted from inside the
    // animation frame runs once that frame is done.
    const painted = () =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        }),
      );
    const items = [...document.querySelectorAll<HTMLElement>('.rail .item')];
    const laidOut: number[] = [];
    const toPaint: number[] = [];
    for (let i = 0; i < n; i++) {
      await painted();
      const item = items[(i + 1) % items.length]!;
      const t0 = performance.now();
      item.click();
      await settle();
      void document.querySelector('.view')!.getBoundingClientRect();
      laidOut.push(performance.now() - t0);
      await painted();
      toPaint.push(performance.now() - t0);
    }
    const host = document.createElement('div');
    document.querySelector('main')!.append(host);
    const bareLaidOut: number[] = [];
    const bareToPaint: number[] = [];
    for (let i = 0; i < n; i++) {
      await painted();
      const t0 = performance.now();
      const view = document.createElement('div');
      const h1 = document.createElement('h1');
      h1.textContent = `Page ${i}`;
      const p = document.createElement('p');
      p.textContent = 'This page is being built.';
      view.append(h1, p);
      host.replaceChildren(view);
      void view.getBoundingClientRect();
      bareLaidOut.push(performance.now() - t0);
      await painted();
      bareToPaint.push(performance.now() - t0);
    }
    return { laidOut, toPaint, bareLaidOut, bareToPaint };
  }, rounds);
  rows.push(['page switch: click to new view laid out', describeTimes(result.laidOut)]);
  rows.push(['page switch: click to next frame painted', describeTimes(result.toPaint)]);
  rows.push(['bare DOM swap: to laid out', describeTimes(result.bareLaidOut)]);
  rows.push(['bare DOM swap: to next frame painted', describeTimes(result.bareToPaint)]);
});
