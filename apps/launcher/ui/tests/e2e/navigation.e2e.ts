// The pages from the sofa: from a page's first focus the arrows alone reach every control of the
// page, in both languages, at both window sizes, with the update banner shown and not; and the
// focus goes where the player expects when a control removes itself, when a fallback is needed,
// when the pages switch, and on the loading failure and the controller tester.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { focusableSelector } from '../../src/nav/focus';
import { shownPages } from '../../src/shell/pages';
import { updateStatus } from '../../src/test/factories';
import { answerHeld, launcherState, openApp, padInfo, type AppOptions } from './app-page';
import { pageSession } from './app-session';
import { holdClock, openPage, type OpenPage } from './browser';
import { bridgeCalls, emitEvent, installFakeBridge } from './fake-bridge';

/** The frame over a bridge whose get_state fails: it stops at the loading failure. */
async function openFailing(url: string, options: AppOptions): Promise<OpenPage> {
  const open = await openPage({ reducedMotion: 'reduce' });
  await installFakeBridge(open.page, options.bridge);
  await holdClock(open.page);
  await open.page.goto(`${url}${options.query}`);
  await open.page.clock.runFor(500);
  await open.page.locator('.failed').waitFor();
  return open;
}

const session = pageSession('distDir', (url, options: AppOptions & { failing?: boolean }) =>
  options.failing === true ? openFailing(url, options) : openApp(url, options),
);
const app = (options: AppOptions & { failing?: boolean }) => session.open(options);

const sizes = [
  { width: 1366, height: 860 },
  { width: 1100, height: 700 },
];

interface Walk {
  /** The controls of `main` that no arrow reached, by their text or name. */
  missed: string[];
  /** Where Down from the first focus went. */
  afterFirstDown: string;
}

/**
 * Focuses the page's first control the way the navigation does with nothing focused (a Down at
 * the body), then tries the four arrows from every control reached. Left and Right are not tried
 * inside a horizontal control or on a slider: they change the value there; a horizontal control
 * counts as one, whichever of its buttons was reached.
 */
function walk(page: Page): Promise<Walk> {
  return page.evaluate((selector) => {
    const name = (e: Element) =>
      (e.getAttribute('aria-label') ?? e.textContent ?? e.tagName).trim().replace(/\s+/g, ' ');
    const controlOf = (e: Element) => e.closest('[data-horizontal]') ?? e;
    const press = (key: string) => {
      const at = document.activeElement ?? document.body;
      at.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    };
    (document.activeElement as HTMLElement | null)?.blur();
    press('ArrowDown');
    const first = document.activeElement as HTMLElement;
    press('ArrowDown');
    const afterFirstDown = name(controlOf(document.activeElement!));

    const seen = new Set<HTMLElement>([first]);
    const queue = [first];
    while (queue.length > 0) {
      const from = queue.shift()!;
      const sideways = from.closest('[data-horizontal]') !== null || (from as HTMLInputElement).type === 'range';
      for (const key of sideways ? ['ArrowUp', 'ArrowDown'] : ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']) {
        from.focus({ preventScroll: true });
        from.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        press(key);
        const to = document.activeElement as HTMLElement | null;
        if (to !== null && to !== document.body && !seen.has(to)) {
          seen.add(to);
          queue.push(to);
        }
      }
    }
    const reached = new Set([...seen].map(controlOf));
    const shown = (e: HTMLElement) => {
      const box = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
    };
    const controls = new Set(
      [...document.querySelector('main')!.querySelectorAll<HTMLElement>(selector)]
        .filter((e) => shown(e) && e.closest('[data-nav-skip]') === null)
        .map(controlOf),
    );
    return { missed: [...controls].filter((c) => !reached.has(c)).map(name), afterFirstDown };
  }, focusableSelector);
}

describe('arrow walk', () => {
  const combos = ['en', 'it'].flatMap((lang) => [false, true].map((banner) => ({ lang, banner })));

  it.each(combos)('reaches every control of every page ($lang, banner $banner)', async ({ lang, banner }) => {
    const page = await app({ query: `?lang=${lang}${banner ? '&update=1' : ''}` });
    if (banner) await page.locator('.banner').waitFor();
    const missed: Record<string, string[]> = {};
    for (const size of sizes) {
      await page.setViewportSize(size);
      for (const advanced of [false, true]) {
        await page.locator('.rail .adv input').setChecked(advanced);
        for (const entry of shownPages(advanced)) {
          await page.locator(`.rail .item[data-page-id="${entry.id}"]`).click();
          await page.clock.runFor(500);
          const at = `${entry.id}${advanced ? ' with advanced' : ''} at ${size.width}x${size.height}`;
          const result = await walk(page);
          if (result.missed.length > 0) missed[at] = result.missed;
          if (entry.id === 'home' && !banner) {
            // Down from Play goes to the first quick setting, never past it.
            const first = page.locator('.quick .row [data-horizontal], .quick .row button').first();
            expect.soft(result.afterFirstDown, `Down from Play, ${at}`).toBe(await first.getAttribute('aria-label'));
          }
        }
      }
    }
    expect(missed).toEqual({});
  });

  it.each(['en', 'it'])('reaches every control of each Setup step (%s)', async (lang) => {
    const missed: Record<string, string[]> = {};
    for (const size of sizes) {
      const page = await app({ query: `?lang=${lang}&built=0&update=1` });
      await page.setViewportSize(size);
      const press = async (selector: string, ms = 300) => {
        await page.locator(selector).dispatchEvent('click');
        await page.clock.runFor(ms);
      };
      // Welcome, Game file (with the separate files shown), Checks, Location, Build (with its
      // details), Done: the demo road, walked at every step.
      const steps: [string, () => Promise<void>][] = [
        ['welcome', async () => {}],
        ['game file', async () => press('.setup .actions .primary').then(() => press('.setup .extra'))],
        ['checks', async () => press('.foundbtn').then(() => press('.setup .actions .primary'))],
        ['location', () => press('.setup .actions .primary')],
        ['build', async () => press('.setup .actions .primary', 1000).then(() => press('.setup .extra'))],
        ['done', () => page.clock.runFor(20_000)],
      ];
      for (const [step, reach] of steps) {
        await reach();
        const result = await walk(page);
        if (result.missed.length > 0) missed[`${step} at ${size.width}x${size.height}`] = result.missed;
      }
      expect(await page.locator('.stepper li').last().getAttribute('class')).toContain('current');
    }
    expect(missed).toEqual({});
  });
});

const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (e === null || e === document.body) return 'body';
    return (e.getAttribute('data-page-id') ?? e.getAttribute('aria-label') ?? e.textContent ?? '').trim();
  });
const viewId = (page: Page) => page.getAttribute('.view', 'data-page');

/** One press and release of a pad button, as the launcher's controller thread reports it. */
async function pad(page: Page, button: string): Promise<void> {
  await emitEvent(page, 'pad-nav', { button, down: true });
  await emitEvent(page, 'pad-nav', { button, down: false });
  await page.clock.runFor(20);
}

const called = async (page: Page, cmd: string) => (await bridgeCalls(page)).filter((c) => c.cmd === cmd).length;

describe('where the focus goes', () => {
  it.each([true, false])('never lands outside the wizard while a step’s main button is disabled (banner %s)', async (banner) => {
    const page = await app({
      query: '?lang=en',
      bridge: {
        get_state: { value: launcherState({ game: { status: 'none' }, ui: { check_updates: banner } }) },
        check_updates: { value: updateStatus({ latest: 'v0.2.0', available: true }) },
        find_nups: { value: ['/games/sorel.nup'] },
        inspect_nup: { hold: true },
      },
    });
    if (banner) await page.locator('.banner').waitFor();
    expect(await viewId(page)).toBe('setup');
    await page.getByRole('button', { name: 'Start', exact: true }).click();
    await page.locator('.setup .actions button.primary').focus();
    expect(await focused(page)).toBe('Check the file');
    await pad(page, 'a');
    expect(await page.locator('.stepper li.current .lbl').textContent()).toBe('Checks');
    await pad(page, 'a');
    expect(await focused(page)).toBe('Back');
    await pad(page, 'a');
    expect(await called(page, 'install_update')).toBe(0);
    expect(await viewId(page)).toBe('setup');
    // Back to the Game file step, with the file still chosen and its main button focused.
    expect(await page.locator('.stepper li.current .lbl').textContent()).toBe('Game file');
    expect(await page.locator('.filebox.set .path').textContent()).toBe('/games/sorel.nup');
    expect(await focused(page)).toBe('Choose…');
  });

  it('stays where it is when the page has nothing else to take it', async () => {
    const page = await app({ query: '?lang=en&update=1&page=display' });
    await page.locator('main .view').evaluate((v) => {
      v.replaceChildren();
      v.insertAdjacentHTML('beforeend', '<button data-autofocus disabled>Off</button>');
    });
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('body');
  });

  it('scrolls a control the arrows reach far enough to show its whole focus ring', async () => {
    const page = await app({ query: '?lang=it' });
    await page.setViewportSize({ width: 1100, height: 700 });
    // How far the ring (outline and glow) of the focused control lies outside the visible part of
    // the view, at the worst side.
    const cut = () =>
      page.evaluate(() => {
        const e = document.activeElement!;
        const ring = parseFloat(getComputedStyle(e).outlineOffset) + parseFloat(getComputedStyle(e).outlineWidth);
        const glow = Math.max(ring, 6);
        const box = e.getBoundingClientRect();
        const view = document.querySelector('main')!.getBoundingClientRect();
        return Math.max(0, view.top - (box.top - glow), box.bottom + glow - view.bottom);
      });
    const seen: number[] = [];
    for (const key of [...Array(6).fill('ArrowDown'), ...Array(6).fill('ArrowUp')]) {
      await page.keyboard.press(key);
      seen.push(await cut());
    }
    expect(seen).toEqual(seen.map(() => 0));
  });

  it('follows the page to its rail item when PageUp and PageDown are pressed on the rail', async () => {
    const page = await app({ query: '?lang=en', bridge: {} });
    await page.locator('.rail .item[data-page-id="home"]').focus();
    for (const [key, view] of [
      ['PageDown', 'setup'],
      ['PageDown', 'display'],
      ['PageUp', 'setup'],
      ['PageUp', 'home'],
    ]) {
      await page.keyboard.press(key!);
      await page.clock.runFor(20);
      expect([await viewId(page), await focused(page)]).toEqual([view, view]);
    }
    await pad(page, 'rb');
    await pad(page, 'rb');
    await pad(page, 'lb');
    expect([await viewId(page), await focused(page)]).toEqual(['setup', 'setup']);
    await pad(page, 'a');
    expect(await viewId(page)).toBe('setup');
  });

  it('goes to the first advanced row when "Show 1 advanced options" shows it', async () => {
    const page = await app({ query: '?lang=en&page=display' });
    await page.getByRole('button', { name: 'Show 1 advanced options' }).focus();
    await page.keyboard.press('Enter');
    const row = page.locator('.row[data-key="device_profile"]');
    expect(await row.evaluate((r) => r.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('ArrowUp');
    expect(await page.locator('main').evaluate((m) => m.contains(document.activeElement))).toBe(true);
  });

  it('goes to the main button of each new wizard step', async () => {
    const page = await app({ query: '?lang=en&built=0' });
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('Start');
    await page.keyboard.press('Enter');
    expect(await focused(page)).toBe('Choose…');
    await page.keyboard.press('Enter');
    await page.clock.runFor(200);
    await page.getByRole('button', { name: 'Check the file' }).focus();
    await page.keyboard.press('Enter');
    await page.clock.runFor(200);
    // The check has passed by the time the step is drawn again.
    await page.getByRole('button', { name: 'Back' }).focus();
    await page.keyboard.press('Enter');
    expect(await focused(page)).toBe('Choose…');
  });

  describe('goes to what takes the place of a control that removes or disables itself', () => {
    const notBuilt = launcherState({ game: { nup: null, output: '/games/out', status: 'none', built_at: null, nup_present: false } });
    const passing = { ok: true, title_id: '01007ef00011e000', versions: [0, 196608], has_base: true, has_update: true, addons: 0, build_id: null, romfs_files: 3, romfs_bytes: 300, steps: [] };
    const open = () =>
      app({
        query: '?lang=en',
        bridge: {
          get_state: { value: notBuilt },
          find_nups: { value: ['/games/a.nup'] },
          inspect_nup: { value: passing },
          disk_info: { value: { path: '/games/out', free_gb: 80, total_gb: 200 } },
          set_game: { value: notBuilt },
          start_prepare: { value: null },
          check_updates: { hold: true },
          'plugin:dialog|open': { value: '/games/extra.nup' },
        },
      });
    const button = (page: Page, name: string) => page.locator('main').getByRole('button', { name, exact: true });
    const extraRow = (page: Page, n: number) => page.locator('.filebox.small').nth(n);
    const click = async (page: Page, name: string) => {
      await button(page, name).click();
      await page.clock.runFor(100);
    };
    /** The Game file step with both separate files chosen. */
    const extras = async (page: Page) => {
      await click(page, 'Start');
      await page.locator('.foundbtn').click();
      await page.locator('.setup .extra').click();
      for (const n of [0, 1]) await extraRow(page, n).getByRole('button', { name: 'Choose…' }).click();
      await page.clock.runFor(100);
    };
    const location = async (page: Page) => {
      await click(page, 'Start');
      await page.locator('.foundbtn').click();
      await click(page, 'Check the file');
      await click(page, 'Continue');
    };
    const building = async (page: Page) => {
      await location(page);
      await click(page, 'Build the game');
    };
    const ended = (kind: string) => (page: Page) => emitEvent(page, 'prepare', { kind, text: 'ERROR: link failed' });

    interface Case {
      name: string;
      reach: (page: Page) => Promise<void>;
      control: (page: Page) => Locator;
      /** What follows the press before the view changes: the build's last event, a check's answer. */
      then?: (page: Page) => Promise<void>;
      expected: (page: Page) => Locator;
      /** An arrow that has a control of the page that way. */
      arrow: string;
    }
    const cases: Case[] = [
      {
        name: 'Remove of the update file',
        reach: extras,
        control: (page) => extraRow(page, 0).getByRole('button', { name: 'Remove' }),
        expected: (page) => extraRow(page, 0).getByRole('button', { name: 'Choose…' }),
        arrow: 'ArrowDown',
      },
      {
        name: 'Remove of the DLC file',
        reach: extras,
        control: (page) => extraRow(page, 1).getByRole('button', { name: 'Remove' }),
        expected: (page) => extraRow(page, 1).getByRole('button', { name: 'Choose…' }),
        arrow: 'ArrowDown',
      },
      { name: 'Build the game', reach: location, control: (page) => button(page, 'Build the game'), expected: (page) => button(page, 'Stop'), arrow: 'ArrowUp' },
      { name: 'Stop, the build stopped', reach: building, control: (page) => button(page, 'Stop'), then: ended('cancelled'), expected: (page) => button(page, 'Continue the build'), arrow: 'ArrowUp' },
      { name: 'Stop, the build failed', reach: building, control: (page) => button(page, 'Stop'), then: ended('error'), expected: (page) => button(page, 'Continue the build'), arrow: 'ArrowUp' },
      { name: 'Stop, the build finished', reach: building, control: (page) => button(page, 'Stop'), then: ended('done'), expected: (page) => button(page, 'Go to Play'), arrow: 'ArrowRight' },
      {
        name: 'Continue the build',
        reach: async (page) => {
          await building(page);
          await ended('cancelled')(page);
        },
        control: (page) => button(page, 'Continue the build'),
        expected: (page) => button(page, 'Stop'),
        arrow: 'ArrowUp',
      },
      {
        name: 'Check for updates',
        reach: (page) => page.locator('.rail .item[data-page-id="system"]').click(),
        control: (page) => button(page, 'Check for updates'),
        then: (page) => answerHeld(page, 'check_updates', updateStatus({ latest: 'v0.1.1', available: false })),
        expected: (page) => button(page, 'Check for updates'),
        arrow: 'ArrowDown',
      },
    ];
    const presses = {
      Enter: (page: Page) => page.keyboard.press('Enter'),
      'pad A': (page: Page) => pad(page, 'a'),
    };
    // Each control pressed one way or the other: both reach the same click.
    const table = cases.map((c, i) => ({ ...c, by: i % 2 === 0 ? ('Enter' as const) : ('pad A' as const) }));

    it.each(table)('$name, pressed with $by', async (c) => {
      const page = await open();
      await c.reach(page);
      await c.control(page).focus();
      await presses[c.by](page);
      await page.clock.runFor(100);
      await c.then?.(page);
      await page.clock.runFor(100);
      expect(await c.expected(page).evaluate((e) => e === document.activeElement)).toBe(true);
      await page.keyboard.press(c.arrow);
      expect(await page.locator('main').evaluate((m) => m.contains(document.activeElement))).toBe(true);
    });
  });

  it('moves with the choice of a segmented control', async () => {
    const page = await app({ query: '?lang=en&page=display' });
    const rate = page.locator('.seg[aria-label="Frame rate"]');
    await rate.getByRole('radio', { name: '120 FPS' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.clock.runFor(300);
    expect(await focused(page)).toBe('60 FPS');
    await page.keyboard.press('Enter');
    await page.clock.runFor(300);
    expect(await rate.locator('button.on').textContent()).toBe('60 FPS');
  });

  it('lets "Try again" of the loading failure be reached and pressed with the arrows and the pad', async () => {
    const page = await app({ query: '?lang=en', bridge: { get_state: { reject: 'The data folder cannot be read' } }, failing: true });
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('Try again');
    await (await page.$('.failed button'))!.evaluate((b) => (b as HTMLElement).blur());
    await pad(page, 'a');
    expect(await focused(page)).toBe('Try again');
    // Nothing to switch to or start yet: the start page is still the launcher's to choose.
    await page.keyboard.press('PageDown');
    await pad(page, 'start');
    await page.evaluate((state) => (window.__fakeBridge.script.get_state = { value: state }), launcherState());
    await pad(page, 'a');
    await page.clock.runFor(500);
    expect(await called(page, 'get_state')).toBe(2);
    expect(await viewId(page)).toBe('home');
  });

  it('shows the pad’s LB, RB and Start on the tester instead of acting on them', async () => {
    const page = await app({ query: '?lang=en&page=pads', bridge: { list_pads: { value: [padInfo()] } } });
    await page.locator('.tester').waitFor();
    for (const button of ['rb', 'lb', 'start']) await pad(page, button);
    expect(await viewId(page)).toBe('pads');
    expect(await called(page, 'play')).toBe(0);
    // The keyboard switches as everywhere, and away from the tester the pad does again.
    await page.keyboard.press('PageDown');
    expect(await viewId(page)).toBe('system');
    await pad(page, 'lb');
    expect(await viewId(page)).toBe('pads');
  });
});
