// The frame of the built pages in Chromium: start pages, rail, title bar, hint bar, toasts, and
// the keyboard and gamepad navigation, in preview mode and over a scripted launcher bridge.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { pageSession } from './app-session';
import { holdClock, openPage, saveScreenshot, type OpenPage } from './browser';
import { bridgeCalls, emitEvent, installFakeBridge, type BridgeScript } from './fake-bridge';

interface StartOptions {
  query?: string;
  bridge?: BridgeScript;
  /** Stubs the browser's gamepad list with one pad the test presses through `press`. */
  gamepad?: boolean;
  /** Only opens a blank page, with the machine's motion setting, for the test to load itself. */
  blank?: boolean;
}

/** Opens the pages with the clock held and lets the start-up finish (the state answers in 120 ms). */
async function openStarted(url: string, options: StartOptions): Promise<OpenPage> {
  if (options.blank === true) return openPage();
  const open = await openPage({ reducedMotion: 'reduce' });
  const page = open.page;
  if (options.bridge !== undefined) await installFakeBridge(page, options.bridge);
  if (options.gamepad === true) {
    await page.addInitScript(() => {
      const pad = {
        connected: true,
        buttons: Array.from({ length: 17 }, () => ({ pressed: false })),
        axes: [0, 0, 0, 0],
      };
      (window as unknown as { __pad: typeof pad }).__pad = pad;
      Object.defineProperty(navigator, 'getGamepads', { value: () => [null, pad] });
    });
  }
  await holdClock(page);
  await page.goto(`${url}${options.query ?? '?lang=en'}`);
  await page.clock.runFor(130);
  await page.locator('main .view').waitFor();
  return open;
}

const session = pageSession('distDir', openStarted);
const start = (options: StartOptions = {}) => session.open(options);

const viewId = (page: Page) => page.getAttribute('.view', 'data-page');
const activeItems = (page: Page) => page.locator('.rail .item.active .label').allTextContents();
const railLabels = (page: Page) => page.locator('.rail .item .label').allTextContents();
const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (e === null || e === document.body) return 'body';
    return e.getAttribute('data-page-id') ?? e.id ?? e.tagName;
  });

/** Puts plain controls into the page shown, the way a page view would (a fixture for the moves). */
async function addControls(page: Page, html: { tag: string; id: string; attrs?: Record<string, string>; style?: string }[]) {
  await page.evaluate((list) => {
    const view = document.querySelector('.view')!;
    for (const { tag, id, attrs, style } of list) {
      const element = document.createElement(tag);
      element.id = id;
      element.textContent = tag === 'button' ? id : '';
      for (const [k, v] of Object.entries(attrs ?? {})) element.setAttribute(k, v);
      if (style !== undefined) element.setAttribute('style', style);
      view.append(element);
    }
  }, html);
}

const demoState = {
  version: '0.2.7',
  engine_dir: null,
  data_dir: '/d',
  gantry: false,
  game: { nup: '/g/a.nup', update_nup: null, dlc_nup: null, output: '/g', status: 'complete', built_at: null, nup_present: true },
  ui: { language: 'en', close_on_play: false, check_updates: false, jobs: 0, rate_unlock: false },
  system_locale: { language: 'en', country: 'GB' },
};

function padInfo(name: string, type: string, battery: number | null) {
  return {
    id: 1, guid: '0'.repeat(32), name, type, gen2: false, has_gyro: false, has_accel: false,
    has_rumble: true, has_trigger_rumble: false, has_led: false, battery, wired: true,
  };
}

describe('start page, rail and title bar', () => {
  it.each([
    ['?lang=en', 'home', ['Play'], false],
    ['?lang=en&built=0', 'setup', ['Setup'], true],
    ['?lang=en&built=0&page=pads', 'pads', ['Controllers'], true],
    ['?lang=en&page=foo', 'foo', [], false],
  ])('%s starts on %s', async (query, view, active, warned) => {
    const page = await start({ query });
    expect(await viewId(page)).toBe(view);
    expect(await activeItems(page)).toEqual(active);
    expect(await page.locator('.rail .item[data-page-id="setup"] .dot.warn').count()).toBe(warned ? 1 : 0);
    if (view === 'foo') expect(await page.locator('.view h2').textContent()).toBe('foo');
  });

  it('shows the version once loaded, marks the drag regions and keeps the window buttons out of them', async () => {
    const page = await start({ blank: true });
    await holdClock(page);
    await page.goto(`${session.server.url}?lang=en`);
    expect(await page.locator('.ver').textContent()).toBe('v');
    await page.clock.runFor(130);
    await page.locator('main .view').waitFor();
    expect(await page.locator('.ver').textContent()).toBe('v0.1.1');
    const marked = await page.locator('[data-lrk-drag-region]').evaluateAll((l) => l.map((e) => e.className.split(' ')[0]));
    expect(marked).toEqual(['titlebar', 'brand', 'name', 'ver']);
    expect(await page.locator('.controls[data-nav-skip] .wbtn[tabindex="-1"]').count()).toBe(3);
  });

  it('lists the advanced pages only while asked, and keeps the page shown when they go', async () => {
    const page = await start();
    const basic = ['Play', 'Setup', 'Display', 'Picture', 'Game', 'Audio', 'Controls', 'Controllers', 'System'];
    expect(await railLabels(page)).toEqual(basic);
    // The classes the frame names stand for one element each: the icon box of an item, the
    // Play page's emblem box (the icon and emblem drawings inside them carry no such class).
    expect(await page.locator('.rail .item .icon').count()).toBe(basic.length);
    expect(await page.locator('.view .emblem').count()).toBe(1);
    await page.locator('.rail .adv input').check();
    expect(await railLabels(page)).toEqual([...basic.slice(0, 8), 'Performance', 'Diagnostics', 'System']);
    await page.locator('.rail .item', { hasText: 'Performance' }).click();
    expect(await viewId(page)).toBe('performance');
    expect(await activeItems(page)).toEqual(['Performance']);
    await saveScreenshot(page, 'shell-advanced.png');
    await page.locator('.rail .adv input').uncheck();
    expect(await railLabels(page)).toEqual(basic);
    expect(await viewId(page)).toBe('performance');
    expect(await activeItems(page)).toEqual([]);
  });

  it('re-creates the view on every switch and shows it from the top', async () => {
    const page = await start({ query: '?lang=en&page=display' });
    await addControls(page, [{ tag: 'div', id: 'tall', style: 'height: 4000px' }]);
    await page.locator('main').evaluate((m) => m.scrollTo({ top: 1500 }));
    expect(await page.locator('main').evaluate((m) => m.scrollTop)).toBe(1500);
    await page.locator('.rail .item', { hasText: 'Picture' }).click();
    await page.locator('.rail .item', { hasText: 'Display' }).click();
    expect(await page.locator('#tall').count()).toBe(0);
    expect(await page.locator('main').evaluate((m) => m.scrollTop)).toBe(0);
  });

  it('shows the update banner on every page but System', async () => {
    const page = await start({ query: '?lang=en&update=1' });
    await page.clock.runFor(10);
    await page.locator('.banner').waitFor();
    await page.locator('.rail .item', { hasText: 'System' }).click();
    expect(await page.locator('.banner').count()).toBe(0);
  });
});

describe('hint bar', () => {
  it('shows the keyboard notice until the preview pads arrive, then the first pad and its glyphs', async () => {
    const page = await start();
    const hints = page.locator('.hints');
    expect(await hints.locator('.none').textContent()).toBe('No controller connected: keyboard and mouse work everywhere');
    expect(await hints.locator('.glyph').allTextContents()).toEqual(['↑↓', 'Enter', 'Esc', 'F5']);
    await page.clock.runFor(130);
    expect((await hints.locator('.pad').innerText()).replace(/\s+/g, ' ').trim()).toBe('Pro Controller 2 · 80%');
    expect(await hints.locator('.more').textContent()).toBe('+1');
    expect(await hints.locator('.glyph').allTextContents()).toEqual(['✚', 'A', 'B', '+']);
    expect(await page.locator('.tabs-hint .glyph').allTextContents()).toEqual(['L', 'R']);
    await saveScreenshot(page, 'shell-home.png');
  });

  it('follows the pads events: no battery text, "+1", the notice with the last family, junk refused', async () => {
    const page = await start({ bridge: { get_state: { value: demoState } } });
    await emitEvent(page, 'pads', [padInfo('Pad <b>One</b>', 'xboxone', null), padInfo('Two', 'ps5', 40)]);
    const hints = page.locator('.hints');
    expect((await hints.locator('.pad').innerText()).trim()).toBe('Pad <b>One</b>');
    expect(await hints.locator('.more').textContent()).toBe('+1');
    expect(await hints.locator('.glyph').evaluateAll((l) => l.map((e) => [e.textContent, (e as HTMLElement).style.color])))
      .toEqual([['✚', ''], ['A', 'rgb(110, 203, 99)'], ['B', 'rgb(229, 83, 75)'], ['☰', '']]);
    await emitEvent(page, 'pads', [{ ...padInfo('Bad', 'ps5', 10), battery: 'full' }]);
    expect(await hints.locator('.pad .name').textContent()).toBe('Pad <b>One</b>');
    await emitEvent(page, 'pads', []);
    expect(await hints.locator('.none').count()).toBe(1);
    expect(await hints.locator('.glyph').allTextContents()).toEqual(['✚', 'A', 'B', '☰']);
  });
});

describe('toasts and the Start action', () => {
  it('shows each refused start as an error toast for 4200 ms after its own start, oldest on top', async () => {
    const page = await start({ bridge: { get_state: { value: demoState }, play: { reject: 'The game is <i>already</i> running' } } });
    for (const text of ['The game is <i>already</i> running', 'Second', 'Third']) {
      await page.evaluate((t) => (window.__fakeBridge.script.play = { reject: t }), text);
      await page.keyboard.press('F5');
      await page.clock.runFor(400);
    }
    const texts = () => page.locator('.toasts .toast.err').allTextContents();
    await expect.poll(texts).toEqual(['The game is <i>already</i> running', 'Second', 'Third']);
    await page.clock.runFor(4200 - 1200 + 10);
    expect(await texts()).toEqual(['Second', 'Third']);
    await page.clock.runFor(400);
    expect(await texts()).toEqual(['Third']);
    await page.clock.runFor(400);
    expect(await texts()).toEqual([]);
    expect((await bridgeCalls(page)).filter((c) => c.cmd === 'play')).toHaveLength(3);
  });

  it('goes to the Play page while the game runs and to Setup when it is not built', async () => {
    const page = await start({ bridge: { get_state: { value: demoState } }, query: '?lang=en&page=audio' });
    await emitEvent(page, 'game', { kind: 'started' });
    expect(await page.locator('.rail .item[data-page-id="home"] .dot.ok').count()).toBe(1);
    await page.keyboard.press('F5');
    expect(await viewId(page)).toBe('home');
    expect((await bridgeCalls(page)).filter((c) => c.cmd === 'play')).toHaveLength(0);

    const unbuilt = await start({ query: '?lang=en&built=0&page=audio' });
    await unbuilt.keyboard.press('F5');
    expect(await viewId(unbuilt)).toBe('setup');
  });
});
/** Sets the stubbed browser pad's button `index` (or an axis with `axis`). */
async function pad(page: Page, index: number, pressed: boolean): Promise<void> {
  await page.evaluate(([i, p]) => {
    (window as unknown as { __pad: { buttons: { pressed: boolean }[] } }).__pad.buttons[i as number]!.pressed = p as boolean;
  }, [index, pressed] as const);
}

const blur = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());

describe('keyboard navigation', () => {
  it('moves by geometry, starts from the autofocus element, and falls back inside the page when that one is disabled', async () => {
    const page = await start({ query: '?lang=en&page=system' });
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('home');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('setup');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    expect(await focused(page)).toBe('home');

    // The page's own controls are put out of the way, so the moves measure only the fixture.
    await page.locator('.view > *').evaluateAll((list) => list.forEach((e) => ((e as HTMLElement).style.display = 'none')));
    await addControls(page, [
      { tag: 'div', id: 'tall', style: 'height: 2000px' },
      { tag: 'button', id: 'main-button', attrs: { 'data-autofocus': '' } },
    ]);
    await blur(page);
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('main-button');
    expect(await page.locator('main').evaluate((m) => m.scrollTop)).toBe(0);
    // The button lies below the fold: leftwards the rail's lowest control is nearest, and back
    // rightwards the view scrolls just far enough to show the button.
    await page.keyboard.press('ArrowLeft');
    expect(await page.locator('.rail .adv input:focus').count()).toBe(1);
    await page.keyboard.press('ArrowRight');
    expect(await focused(page)).toBe('main-button');
    expect(await page.locator('main').evaluate((m) => m.scrollTop)).toBeGreaterThan(1000);
    expect(await page.locator('#main-button').evaluate((b) => b.getBoundingClientRect().bottom <= window.innerHeight)).toBe(true);

    // A disabled main button hands over to the page's own first control, never to the rail.
    await page.locator('#main-button').evaluate((b) => b.setAttribute('disabled', ''));
    await addControls(page, [{ tag: 'button', id: 'below' }]);
    await blur(page);
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('below');
  });

  it('leaves Left and Right to text fields and horizontal controls', async () => {
    const page = await start({ query: '?lang=en&page=display' });
    await addControls(page, [
      { tag: 'div', id: 'choice', attrs: { 'data-horizontal': '', tabindex: '0' }, style: 'width: 200px; height: 30px' },
      { tag: 'input', id: 'text', attrs: { type: 'text' } },
      { tag: 'button', id: 'right-of-text' },
    ]);
    for (const id of ['choice', 'text']) {
      await page.locator(`#${id}`).focus();
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowRight');
      expect(await focused(page)).toBe(id);
    }
  });

  it('passes over controls that are not shown and those of a skipped region', async () => {
    const page = await start({ query: '?lang=en&page=display' });
    await page.locator('.view > *').evaluateAll((list) => list.forEach((e) => ((e as HTMLElement).style.display = 'none')));
    // One row, left to right; only the controls a player can see and use are stops.
    await page.evaluate(() => {
      const row = document.createElement('div');
      row.style.display = 'flex';
      row.innerHTML = `
        <button id="first">first</button>
        <button id="none" style="display: none">none</button>
        <div style="display: none"><button id="under-none">under-none</button></div>
        <button id="hidden" style="visibility: hidden">hidden</button>
        <div style="visibility: hidden">
          <button id="under-hidden">under-hidden</button>
          <button id="shown-under-hidden" style="visibility: visible">shown</button>
        </div>
        <button id="no-width" style="width: 0; padding: 0; border: 0; overflow: hidden">x</button>
        <div data-nav-skip><button id="skipped">skipped</button></div>
        <button id="last">last</button>`;
      document.querySelector('.view')!.append(row);
    });
    await page.locator('#first').focus();
    const stops: string[] = [];
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press('ArrowRight');
      stops.push(await focused(page));
    }
    expect(stops).toEqual(['shown-under-hidden', 'last']);
  });

  it('goes back with Escape and through the shown pages with PageUp and PageDown', async () => {
    const page = await start({ query: '?lang=en&page=audio' });
    await addControls(page, [{ tag: 'button', id: 'inside' }]);
    await page.locator('#inside').focus();
    await page.keyboard.press('Escape');
    expect(await focused(page)).toBe('audio');
    await page.keyboard.press('Escape');
    expect(await viewId(page)).toBe('home');
    await page.keyboard.press('Escape');
    expect(await viewId(page)).toBe('home');

    const steps: [string, string][] = [
      ['PageUp', 'system'],
      ['PageUp', 'pads'],
      ['PageDown', 'system'],
      ['PageDown', 'home'],
      ['PageDown', 'setup'],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      expect(await viewId(page)).toBe(expected);
    }
    await page.locator('.rail .adv input').check();
    await page.locator('.rail .item', { hasText: 'Controllers' }).click();
    await page.keyboard.press('PageDown');
    expect(await viewId(page)).toBe('performance');
  });

  it('treats a page the rail does not show as before the first: PageDown goes to Play, Escape stays in the page', async () => {
    const page = await start({ query: '?lang=en&page=nowhere' });
    await addControls(page, [{ tag: 'button', id: 'inside' }]);
    await page.locator('#inside').focus();
    await page.keyboard.press('Escape');
    expect(await focused(page)).toBe('inside');
    expect(await viewId(page)).toBe('nowhere');
    await page.keyboard.press('PageUp');
    expect(await viewId(page)).toBe('pads');
  });
});

describe('gamepad navigation', () => {
  const railIndex = (page: Page) =>
    page.evaluate(() => [...document.querySelectorAll('.rail .item')].indexOf(document.activeElement as Element));

  it('repeats a held direction after 360 ms, then every 110 ms, on frames; a held A clicks once', async () => {
    const page = await start({ query: '?lang=en&page=display', gamepad: true });
    expect(await page.evaluate(() => document.hasFocus())).toBe(true);
    await pad(page, 13, true);
    await page.clock.runFor(20);
    expect(await railIndex(page)).toBe(0);
    await page.clock.runFor(320);
    expect(await railIndex(page)).toBe(0);
    await page.clock.runFor(60);
    expect(await railIndex(page)).toBe(1);
    await page.clock.runFor(80);
    expect(await railIndex(page)).toBe(1);
    await page.clock.runFor(60);
    expect(await railIndex(page)).toBe(2);
    await pad(page, 13, false);
    await page.clock.runFor(600);
    expect(await railIndex(page)).toBe(2);

    await addControls(page, [{ tag: 'button', id: 'counter' }]);
    await page.evaluate(() => {
      const w = window as unknown as { clicks: number };
      w.clicks = 0;
      document.getElementById('counter')!.addEventListener('click', () => (w.clicks += 1));
      document.getElementById('counter')!.focus();
    });
    await pad(page, 0, true);
    await page.clock.runFor(1000);
    expect(await page.evaluate(() => (window as unknown as { clicks: number }).clicks)).toBe(1);
  });

  it('steps a focused slider with Left and Right, as the keyboard does', async () => {
    const page = await start({ query: '?lang=en&page=display', gamepad: true });
    await addControls(page, [{ tag: 'input', id: 'range', attrs: { type: 'range', min: '0', max: '10', value: '5' } }]);
    await page.evaluate(() => {
      const w = window as unknown as { changes: string[] };
      w.changes = [];
      const range = document.getElementById('range') as HTMLInputElement;
      range.addEventListener('change', () => w.changes.push(range.value));
      range.focus();
    });
    await pad(page, 15, true);
    await page.clock.runFor(20);
    await pad(page, 15, false);
    await page.clock.runFor(20);
    await pad(page, 14, true);
    await page.clock.runFor(20);
    await pad(page, 14, false);
    await page.clock.runFor(20);
    await page.keyboard.press('ArrowRight');
    expect(await page.evaluate(() => (window as unknown as { changes: string[] }).changes)).toEqual(['6', '5', '6']);
    expect(await focused(page)).toBe('range');
  });

  it('hands over to the launcher pad-nav events for good once a well-formed one arrives', async () => {
    const page = await start({ bridge: { get_state: { value: demoState } }, query: '?lang=en&page=display', gamepad: true });
    await emitEvent(page, 'pad-nav', { button: 'down', down: 'yes' });
    await emitEvent(page, 'pad-nav', { button: 'jump', down: true });
    await pad(page, 13, true);
    await page.clock.runFor(20);
    await pad(page, 13, false);
    await page.clock.runFor(20);
    expect(await railIndex(page)).toBe(0);

    await emitEvent(page, 'pad-nav', { button: 'down', down: true });
    expect(await railIndex(page)).toBe(1);
    await emitEvent(page, 'pad-nav', { button: 'down', down: true });
    expect(await railIndex(page)).toBe(1);
    await page.clock.runFor(380);
    expect(await railIndex(page)).toBe(2);
    await emitEvent(page, 'pad-nav', { button: 'down', down: false });
    await page.clock.runFor(400);
    expect(await railIndex(page)).toBe(2);

    await pad(page, 13, true);
    await page.clock.runFor(400);
    expect(await railIndex(page)).toBe(2);
    await emitEvent(page, 'pad-nav', { button: 'rb', down: true });
    expect(await viewId(page)).toBe('picture');
  });
});
