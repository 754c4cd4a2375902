// The Controllers page in Chromium: the demo pads and their live input under a held clock, and over
// a fake bridge the player assignment, the rumble arguments and the polling of the live view.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { answerHeld, padInfo, toasts, writes } from './app-page';
import { appSession } from './app-session';
import { saveScreenshot } from './browser';
import { bridgeCalls, emitEvent } from './fake-bridge';

const app = appSession();

interface Card {
  name: string;
  battery: string | null;
  chips: string[];
  selected: boolean;
}

const cards = (page: Page): Promise<Card[]> =>
  page.locator('.padcard').evaluateAll((list) =>
    list.map((card) => {
      const bat = card.querySelector('.bat');
      return {
        name: card.querySelector('.pname')!.textContent!,
        battery: bat === null ? null : `${bat.textContent}${bat.classList.contains('low') ? ' low' : ''}`,
        chips: [...card.querySelectorAll('.chip')].map((c) => c.textContent!),
        selected: card.classList.contains('sel'),
      };
    }),
  );

/** The centres of the two stick dots, in percent of their rings. */
const dots = (page: Page): Promise<[number, number][]> =>
  page.locator('.ring .dot').evaluateAll((list) =>
    list.map((d) => [parseFloat((d as HTMLElement).style.left), parseFloat((d as HTMLElement).style.top)]),
  );

const padStateCalls = async (page: Page) => (await bridgeCalls(page)).filter((c) => c.cmd === 'pad_state');

describe('Controllers page in preview', () => {
  it('lists the two demo pads, follows the first one live and moves with the clock', async () => {
    const page = await app({ query: '?lang=en&page=pads' });
    expect(await page.locator('.page h2').textContent()).toBe('Controllers');
    expect(await cards(page)).toEqual([
      {
        name: 'Pro Controller 2',
        battery: '80%',
        chips: ['Nintendo Switch 2', 'Wireless', 'Motion', 'Rumble', 'Light'],
        selected: true,
      },
      {
        name: 'DualSense Wireless Controller',
        battery: '55%',
        chips: ['PlayStation', 'Wired', 'Motion', 'Rumble', 'Light'],
        selected: false,
      },
    ]);
    expect(await page.locator('.tester h3').textContent()).toBe('Pro Controller 2');
    expect(await page.locator('.buttons .b').allTextContents()).toEqual([
      'A / ✕', 'B / ○', 'X / □', 'Y / △', 'L', 'R', '−', '+', 'L3', 'R3', '⌂', '◉', '↑', '↓', '←', '→',
    ]);
    expect(await page.locator('.gyro .gbar').count()).toBe(3);
    expect((await page.locator('.rumble button').allTextContents()).map((t) => t.trim())).toEqual(['Light', 'Strong']);

    // The demo stick circles at 0.7 of its range: 29.4 % from the ring's centre.
    const seen = new Set<string>();
    for (let step = 0; step < 6; step += 1) {
      await page.clock.runFor(400);
      const [left, right] = await dots(page);
      expect(Math.hypot(left![0] - 50, left![1] - 50)).toBeCloseTo(29.4, 3);
      expect(right).toEqual([50, 50]);
      seen.add(left!.join());
    }
    expect(seen.size).toBe(6);
    const fills = await page.locator('.tfill').evaluateAll((l) => l.map((f) => (f as HTMLElement).style.height));
    expect(fills).toEqual(['20%', '80%']);
    await saveScreenshot(page, 'controllers-page.png');
  });

  it('makes the chosen pad player 2 and confirms it once the setting is saved', async () => {
    const page = await app({ query: '?lang=en&page=pads' });
    await page.locator('.padcard').nth(1).click();
    expect((await cards(page)).map((c) => c.selected)).toEqual([false, true]);
    expect(await page.locator('.tester h3').textContent()).toBe('DualSense Wireless Controller');
    await page.getByRole('button', { name: 'Use as player 2' }).click();
    expect(await toasts(page)).toEqual([]);
    await page.clock.runFor(120);
    await expect.poll(() => toasts(page)).toEqual(['toast ok: DualSense Wireless Controller is now player 2']);
  });

  it('is drawn in Italian with the system language', async () => {
    const page = await app({ query: '?page=pads' });
    expect(await page.locator('.page h2').textContent()).toBe('Controller');
    expect((await cards(page))[0]!.chips).toEqual(['Nintendo Switch 2', 'Wireless', 'Movimento', 'Vibrazione', 'Luce']);
    expect(await page.locator('.stick .faint').allTextContents()).toEqual(['Levetta sinistra', 'Levetta destra']);
    await saveScreenshot(page, 'controllers-page-it.png');
  });

  it.each([
    [1100, 700, 'below'],
    [1130, 700, 'below'],
    [1366, 860, 'beside'],
  ] as const)('at %dx%d in Italian keeps the tested pad’s name readable, the buttons %s it', async (width, height, place) => {
    const page = await app({ query: '?lang=it&page=pads' });
    await page.setViewportSize({ width, height });
    await page.locator('.padcard').nth(1).click();
    const box = async (selector: string) => (await page.locator(selector).first().boundingBox())!;
    const name = await box('.tester h3');
    const lineHeight = await page.locator('.tester h3').evaluate((h) => parseFloat(getComputedStyle(h).fontSize) * 1.6);
    expect(name.width).toBeGreaterThanOrEqual(200);
    expect(name.height).toBeLessThan(2 * lineHeight);
    const tester = await box('.tester');
    const buttons = await box('.tester .assign');
    expect(buttons.x + buttons.width).toBeLessThanOrEqual(tester.x + tester.width);
    expect(buttons.y >= name.y + name.height ? 'below' : 'beside').toBe(place);
  });
});

describe('Controllers page in the launcher', () => {
  const guid = '03008fe54c050000e60c000000016800';

  it('numbers two pads of one kind, saves the second as player 2, and confirms only a saved choice', async () => {
    const first = padInfo({ id: 4, guid, name: 'Twin', battery: 25, has_gyro: true });
    const second = padInfo({ id: 9, guid, name: '<b>Twin</b>', type: 'unknown', battery: 24, wired: null, has_rumble: false });
    const page = await app({
      query: '?page=pads',
      bridge: { list_pads: { value: [first, second] }, set_setting: { value: { player2_device: `pad:${guid}:2` } } },
    });
    expect(await cards(page)).toEqual([
      { name: 'Twin', battery: '25%', chips: ['Xbox', 'Wired', 'Motion', 'Rumble'], selected: true },
      { name: '<b>Twin</b>', battery: '24% low', chips: ['Generic'], selected: false },
    ]);
    expect(await page.locator('.tester .gyro').count()).toBe(1);
    await page.locator('.padcard').nth(1).click();
    expect(await page.locator('.tester .gyro, .tester .rumble').count()).toBe(0);

    await page.getByRole('button', { name: 'Use as player 2' }).click();
    await expect.poll(() => toasts(page)).toEqual(['toast ok: <b>Twin</b> is now player 2']);
    expect(await writes(page)).toEqual([{ key: 'player2_device', value: `pad:${guid}:2` }]);

    await page.evaluate(() => (window.__fakeBridge.script.set_setting = { reject: 'sorel.ini cannot be written' }));
    await page.clock.runFor(4200);
    await page.getByRole('button', { name: 'Use as player 1' }).click();
    await expect.poll(() => toasts(page)).toEqual(['toast err: sorel.ini cannot be written']);
    expect((await writes(page)).at(-1)).toEqual({ key: 'player1_device', value: `pad:${guid}:2` });
  });

  it('sends the two rumble tests with their strengths and lengths and shows no answer', async () => {
    const page = await app({
      query: '?page=pads',
      bridge: { list_pads: { value: [padInfo({ id: 5 })] }, pad_rumble: { reject: 'no answer' } },
    });
    await page.locator('.rumble button').nth(0).click();
    await page.locator('.rumble button').nth(1).click();
    await page.clock.runFor(100);
    const rumbles = (await bridgeCalls(page)).filter((c) => c.cmd === 'pad_rumble').map((c) => c.args);
    expect(rumbles).toEqual([
      { id: 5, low: 0.35, high: 0.15, ms: 400 },
      { id: 5, low: 1, high: 1, ms: 600 },
    ]);
    expect(await toasts(page)).toEqual([]);
  });

  it('keeps one poll under way, restarts on every pads list, and stops on an empty one', async () => {
    const pad = padInfo({ id: 3, battery: 60 });
    const page = await app({
      query: '?page=pads',
      bridge: { list_pads: { value: [pad] }, pad_state: { hold: true } },
    });
    await page.clock.runFor(2000);
    expect((await padStateCalls(page)).map((c) => c.args)).toEqual([{ id: 3 }]);
    await answerHeld(page, 'pad_state', { buttons: { south: true }, axes: { leftx: 1, lefty: -1 }, gyro: null, accel: null });
    await expect.poll(() => dots(page)).toEqual([[92, 8], [50, 50]]);
    expect(await page.locator('.b.on').allTextContents()).toEqual(['A / ✕']);
    await page.clock.runFor(49);
    expect(await padStateCalls(page)).toHaveLength(1);
    await page.clock.runFor(1);
    expect(await padStateCalls(page)).toHaveLength(2);

    // Only the battery changed: the view goes to rest and the answer asked for before is dropped.
    await emitEvent(page, 'pads', [{ ...pad, battery: 59 }]);
    await expect.poll(() => dots(page)).toEqual([[50, 50], [50, 50]]);
    await answerHeld(page, 'pad_state', { buttons: {}, axes: { leftx: -1 }, gyro: null, accel: null });
    await page.clock.runFor(49);
    expect(await dots(page)).toEqual([[50, 50], [50, 50]]);
    await page.clock.runFor(1);
    expect(await padStateCalls(page)).toHaveLength(3);
    await answerHeld(page, 'pad_state', null);

    await emitEvent(page, 'pads', []);
    await expect.poll(() => page.locator('.card.empty p').textContent()).toBe(
      'No controller connected. Connect one with a cable or pair it in your system’s Bluetooth settings: it shows up here at once.',
    );
    expect(await page.locator('.card.empty svg[data-icon="controls"]').getAttribute('width')).toBe('40');
    expect(await page.locator('.tester').count()).toBe(0);
    await page.clock.runFor(3000);
    expect(await padStateCalls(page)).toHaveLength(3);

    await emitEvent(page, 'pads', [pad]);
    await page.clock.runFor(50);
    expect(await padStateCalls(page)).toHaveLength(4);
  });
});
