// The controls and the theme in Chromium, by pointer and by keyboard.
import { describe, expect, it } from 'vitest';

import { pageSession } from './app-session';
import { saveScreenshot } from './browser';
import { logOf, openHarness, type HarnessOptions } from './harness';

const session = pageSession('harnessDir', (url, options: HarnessOptions) => openHarness(url, options));
const harness = (query = '?lang=en') => session.open({ query });

describe('controls', () => {
  it('Segmented: a click chooses, arrows step without wrapping and keep the focus', async () => {
    const page = await harness();
    const group = page.getByRole('radiogroup', { name: 'Build speed' });
    await group.getByRole('radio', { name: '4' }).click();
    expect(await group.getByRole('radio', { name: '4' }).getAttribute('aria-checked')).toBe('true');
    await group.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    expect(await logOf(page)).toEqual(['segmented:4', 'segmented:8', 'segmented:4', 'segmented:2', 'segmented:0']);
    expect(await group.evaluate((e) => e.contains(document.activeElement))).toBe(true);
  });

  it('Segmented under the page navigation: Left and Right stay with it even at its ends, Up and Down leave it', async () => {
    const page = await harness('?lang=en&nav');
    const group = page.getByRole('radiogroup', { name: 'Build speed' });
    const inGroup = () => group.evaluate((e) => e.contains(document.activeElement));
    await group.focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await inGroup()).toBe(true);
    expect(await logOf(page)).toEqual(['segmented:2', 'segmented:4', 'segmented:8']);
    await page.keyboard.press('ArrowDown');
    expect(await inGroup()).toBe(false);
    await page.keyboard.press('ArrowUp');
    expect(await inGroup()).toBe(true);
    await page.keyboard.press('Escape');
    await page.keyboard.press('PageUp');
    await page.keyboard.press('PageDown');
    await page.keyboard.press('F5');
    expect((await logOf(page)).slice(3)).toEqual(['back:', 'tab:-1', 'tab:1', 'start:']);
  });

  it('Cycle: arrows by pointer and keys wrap at both ends', async () => {
    const page = await harness();
    const spin = page.getByRole('spinbutton', { name: 'Game language' });
    expect(await spin.getAttribute('aria-valuetext')).toBe('Italiano');
    await spin.getByRole('button', { name: '›' }).click();
    await spin.getByRole('button', { name: '›' }).click();
    await spin.focus();
    await page.keyboard.press('ArrowLeft');
    expect(await logOf(page)).toEqual(['cycle:ja', 'cycle:', 'cycle:ja']);
    expect(await spin.locator('.value').textContent()).toBe('日本語');
  });

  it('Toggle: pointer, Enter and Space each report the opposite state', async () => {
    const page = await harness();
    const toggle = page.getByRole('switch', { name: 'Fullscreen' });
    await toggle.click();
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    expect(await logOf(page)).toEqual(['toggle:true', 'toggle:false', 'toggle:true']);
  });

  it('Slider: a drag reports once when released, keys report each step', async () => {
    const page = await harness();
    const range = page.getByRole('slider', { name: 'Sharpness' });
    const box = (await range.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.8, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, y, { steps: 5 });
    await page.mouse.move(box.x + box.width * 0.3, y, { steps: 5 });
    expect(await page.locator('.slider output').first().textContent()).toMatch(/^(25|30|35) %$/);
    expect(await logOf(page)).toEqual([]);
    await page.mouse.up();
    const afterDrag = await logOf(page);
    expect(afterDrag).toHaveLength(1);
    await range.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('End');
    expect((await logOf(page)).slice(1)).toEqual([`slider:${Number(afterDrag[0]!.split(':')[1]) + 5}`, 'slider:100']);
    expect(await page.locator('.slider').first().evaluate((e) => (e as HTMLElement).style.getPropertyValue('--pct'))).toBe('100%');
  });

  it('disabled controls take no input and are skipped by Tab', async () => {
    const page = await harness();
    const inactive = page.locator('#disabled-controls');
    await inactive.getByRole('radio', { name: '4' }).click({ force: true });
    await inactive.getByRole('switch').click({ force: true });
    await page.getByRole('slider', { name: 'Sharpness' }).focus();
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.closest('#disabled-controls') !== null);
    expect(focused).toBe(false);
    expect(await logOf(page)).toEqual([]);
    expect(await inactive.locator('.seg').evaluate((e) => getComputedStyle(e).opacity)).toBe('0.45');
  });
});

describe('theme', () => {
  it('shows the focus ring for the keyboard only and dims disabled buttons', async () => {
    const page = await harness();
    const plain = page.locator('#plain');
    await plain.click();
    expect(await plain.evaluate((e) => getComputedStyle(e).outlineStyle)).toBe('none');
    await page.locator('#primary').focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const ring = await page.locator('#primary').evaluate((e) => {
      const s = getComputedStyle(e);
      return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset, s.boxShadow];
    });
    expect(ring).toEqual(['solid', '2px', 'rgb(63, 198, 255)', '2px', 'rgba(63, 198, 255, 0.16) 0px 0px 0px 6px']);
    const disabled = page.locator('#disabled-btn');
    expect(await disabled.evaluate((e) => [getComputedStyle(e).opacity, getComputedStyle(e).cursor])).toEqual(['0.45', 'default']);
  });

  it('keeps the document from scrolling and uses the theme fonts', async () => {
    const page = await harness();
    const facts = await page.evaluate(() => ({
      overflow: getComputedStyle(document.body).overflow,
      select: getComputedStyle(document.body).userSelect,
      body: getComputedStyle(document.body).fontFamily,
      h1: getComputedStyle(document.querySelector('h1')!).fontFamily,
      bg: getComputedStyle(document.body).backgroundColor,
    }));
    expect(facts).toEqual({
      overflow: 'hidden',
      select: 'none',
      body: 'Inter, "Segoe UI", system-ui, sans-serif',
      h1: 'Cinzel, "Trajan Pro", Georgia, serif',
      bg: 'rgb(11, 13, 17)',
    });
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, 'harness.png');
  });

  it('switches off transitions and animations for reduced motion', async () => {
    const page = await session.open({ query: '?lang=en', reducedMotion: 'reduce' });
    expect(await page.locator('#spinner .spinner').evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
    expect(await page.locator('#plain').evaluate((e) => getComputedStyle(e).transitionDuration)).toBe('0s');
    expect(await page.getByRole('switch', { name: 'Fullscreen' }).evaluate((e) => getComputedStyle(e).transitionDuration)).toBe('0s');
  });
});
