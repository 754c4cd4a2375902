// The Play page in Chromium: the demo game run under a held clock, and the launcher's refusals,
// exit codes and game states over a fake bridge.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { launcherState, padInfo, row, toasts } from './app-page';
import { appSession } from './app-session';
import { saveScreenshot } from './browser';
import { emitEvent } from './fake-bridge';

const app = appSession();

const playButton = (page: Page) => page.locator('.play-row .play');
const chips = (page: Page) => page.locator('.hero .chip').allTextContents();
const homeDot = (page: Page) => page.locator('.rail .item:has(.dot.ok)').count();

async function button(page: Page): Promise<[string, boolean]> {
  const play = playButton(page);
  return [(await play.textContent())!.trim(), await play.isDisabled()];
}

describe('Play page in preview', () => {
  it('runs the demo game: Starting…, Playing… with the rail dot, then Play again', async () => {
    const page = await app({ query: '?lang=en' });
    expect(await page.locator('.home h1').textContent()).toBe('Larkspur');
    expect((await chips(page)).map((c) => c.trim())).toEqual([
      'Ready to play',
      '1920x1080 · 60 FPS',
      'Demo Discrete Graphics 16 GB',
    ]);
    expect(await page.locator('.pads li').count()).toBe(2);
    expect(await page.locator('.pads li').first().textContent()).toMatch(/80%$/);
    expect(await page.locator('.play-row .hint').textContent()).toContain('from anywhere in the launcher');
    await saveScreenshot(page, 'play-page.png');

    expect(await button(page)).toEqual(['Play', false]);
    await playButton(page).click();
    await expect.poll(() => button(page)).toEqual(['Starting…', true]);
    await page.clock.runFor(120 + 300);
    await expect.poll(() => button(page)).toEqual(['Playing…', true]);
    expect(await homeDot(page)).toBe(1);
    await page.clock.runFor(1500);
    expect(await button(page)).toEqual(['Playing…', true]);
    await page.clock.runFor(4000 - 300 - 1500);
    await expect.poll(() => button(page)).toEqual(['Play', false]);
    expect(await homeDot(page)).toBe(0);
    expect(await page.locator('.play-row .chip').count()).toBe(0);
  });

  it('writes a quick setting and shows it in the summary at once, and leads to the full pages', async () => {
    const page = await app({ query: '?lang=en' });
    const keys = await page.locator('.grid .row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-key')));
    expect(keys).toEqual(['output_res', 'fullscreen', 'fps_limit']);
    await row(page, 'fps_limit').getByRole('radio', { name: '120 FPS' }).click();
    await row(page, 'output_res').getByRole('radio', { name: '1440p' }).click();
    await expect.poll(() => page.locator('.hero .chip').nth(1).textContent()).toMatch(/2560x1440 · 120 FPS$/);
    await page.getByRole('button', { name: 'All display settings' }).click();
    expect(await page.locator('main .view').getAttribute('data-page')).toBe('display');
  });
});

describe('Play page in the launcher', () => {
  it('shows a refused start at once and holds Starting… for 1500 ms after it', async () => {
    const refusal = 'The game is not built yet: open Setup';
    const page = await app({ query: '', bridge: { play: { reject: refusal } } });
    await playButton(page).click();
    await expect.poll(() => toasts(page)).toEqual([`toast err: ${refusal}`]);
    expect(await button(page)).toEqual(['Starting…', true]);
    await page.clock.runFor(1499);
    expect(await button(page)).toEqual(['Starting…', true]);
    await page.clock.runFor(1);
    await expect.poll(() => button(page)).toEqual(['Play', false]);
  });

  it('shows the exit code of a run that ended badly, negative ones too, until the next start', async () => {
    const page = await app({ query: '', bridge: { list_pads: { value: [padInfo({ name: '<b>Pad</b>', battery: 0 })] } } });
    expect(await page.locator('.pads li > span').allTextContents()).toEqual(['<b>Pad</b>', '0%']);
    await emitEvent(page, 'game', { kind: 'started' });
    await expect.poll(() => button(page)).toEqual(['Playing…', true]);
    await emitEvent(page, 'pads', []);
    await expect.poll(() => page.locator('.grid p.muted').textContent()).toMatch(/^No controller connected\./);
    await emitEvent(page, 'game', { kind: 'exited', code: -1073741819 });
    await expect.poll(() => page.locator('.play-row .chip.err').textContent()).toBe('The game closed with code -1073741819');
    expect(await button(page)).toEqual(['Play', false]);
    await emitEvent(page, 'game', { kind: 'started' });
    await expect.poll(() => page.locator('.play-row .chip').count()).toBe(0);
    await emitEvent(page, 'game', { kind: 'exited', code: null });
    await expect.poll(() => button(page)).toEqual(['Play', false]);
    expect(await page.locator('.play-row .chip').count()).toBe(0);
  });

  it('with a moved game file shows both chips and a disabled Play', async () => {
    const page = await app({ query: '', bridge: { get_state: { value: launcherState({ game: { nup_present: false } }) } } });
    expect((await chips(page)).map((c) => c.trim())).toEqual(['Ready to play', 'Your game file has moved', '1920x1080 · 60 FPS']);
    expect(await button(page)).toEqual(['Play', true]);
  });

  it('with an incomplete build asks for setup and leads there', async () => {
    const page = await app({
      query: '?page=home',
      bridge: { get_state: { value: launcherState({ game: { status: 'incomplete', nup_present: false } }) } },
    });
    expect((await chips(page)).map((c) => c.trim())).toEqual(['Setup needed', '1920x1080 · 60 FPS']);
    expect(await button(page)).toEqual(['Set up the game', false]);
    expect(await page.locator('.play-row .hint').textContent()).toBe('About 10 minutes on a fast PC. Your game file is never changed.');
    await playButton(page).click();
    expect(await page.locator('main .view').getAttribute('data-page')).toBe('setup');
  });
});
