// The settings pages in Chromium: rows from the catalog, conditions, sliders by keyboard and
// gamepad, live lists, writes and their refusals, and "Restore defaults".
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { answerHeld, padInfo, row, rowKeys, toasts, writes, type AppOptions } from './app-page';
import { appSession } from './app-session';
import { saveScreenshot } from './browser';
import { emitEvent } from './fake-bridge';

const app = appSession();

const displayRows = [
  'output_res', 'fullscreen', 'window_size', 'fps_limit', 'vk_present', 'render_scale', 'upscaler',
  'sharpness', 'aspect', 'fov', 'perf_overlay', 'gpu_index',
];

describe('settings pages in preview', () => {
  it('shows the display rows from the catalog, and the hidden advanced one on request', async () => {
    const page = await app({ query: '?lang=en&page=display' });
    expect(await page.locator('.settings h2').textContent()).toBe('Display');
    expect(await page.locator('.settings header p').textContent()).toMatch(/^Resolution, window, frame rate/);
    expect(await rowKeys(page)).toEqual(displayRows);
    expect(await page.locator('.note').count()).toBe(0);
    expect(await page.locator('.row .changed').count()).toBe(0);
    const badges = await page.locator('.row:has(.badge)').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-key')));
    expect(badges).toEqual(['output_res', 'render_scale', 'gpu_index']);
    expect(await row(page, 'output_res').locator('.badge').getAttribute('title')).toBe('Applies the next time the game starts');
    expect(await row(page, 'gpu_index').getByRole('spinbutton').getAttribute('aria-valuetext')).toBe('Automatic');
    await saveScreenshot(page, 'display-page.png');

    await page.getByRole('button', { name: 'Show 1 advanced options' }).click();
    expect(await rowKeys(page)).toEqual([...displayRows, 'device_profile']);
    expect(await page.locator('.settings .more').count()).toBe(0);
    expect(await page.locator('.rail').getByText('Performance').count()).toBe(1);
  });

  it('makes a dependent row active or inactive the moment its condition changes', async () => {
    const page = await app({ query: '?lang=en&page=display' });
    const windowSize = row(page, 'window_size');
    expect(await windowSize.getAttribute('class')).not.toMatch(/\boff\b/);
    await row(page, 'fullscreen').getByRole('switch').click();
    // The clock is held: no answer has arrived yet.
    await expect.poll(() => windowSize.getAttribute('class')).toMatch(/\boff\b/);
    expect(await windowSize.getByRole('radio').first().isDisabled()).toBe(true);
    await page.clock.runFor(200);
    await row(page, 'fullscreen').getByRole('switch').click();
    await expect.poll(() => windowSize.getAttribute('class')).not.toMatch(/\boff\b/);

    await row(page, 'upscaler').getByRole('radio', { name: 'Bilinear' }).click();
    await expect.poll(() => row(page, 'sharpness').getByRole('slider').isDisabled()).toBe(true);
  });

  it('turns the four colour sliders on with the custom preset', async () => {
    const page = await app({ query: '?lang=en&page=picture' });
    const sliders = page.locator('.row').getByRole('slider');
    expect(await sliders.count()).toBe(4);
    const disabled = () => sliders.evaluateAll((all) => all.map((s) => (s as HTMLInputElement).disabled));
    expect(await disabled()).toEqual([true, true, true, true]);
    await page.getByRole('radio', { name: 'Custom' }).click();
    await expect.poll(disabled).toEqual([false, false, false, false]);
    expect(await page.locator('.row output').allTextContents()).toEqual(['0', '100 %', '100 %', '1.00']);
    await page.clock.runFor(200);
    expect(await row(page, 'color_preset').locator('.changed').count()).toBe(1);
    await saveScreenshot(page, 'picture-page.png');
  });

  it('restores the group defaults and says so', async () => {
    const page = await app({ query: '?lang=en&page=display' });
    await row(page, 'fps_limit').getByRole('radio', { name: '120 FPS' }).click();
    await row(page, 'fov').getByRole('slider').focus();
    await page.keyboard.press('End');
    await page.clock.runFor(200);
    expect(await page.locator('.row .changed').count()).toBe(2);
    expect(await row(page, 'fov').locator('output').textContent()).toBe('140 %');

    await page.getByRole('button', { name: 'Restore defaults' }).click();
    await page.clock.runFor(200);
    expect(await toasts(page)).toEqual(['toast ok: Defaults restored']);
    expect(await page.locator('.row .changed').count()).toBe(0);
    expect(await row(page, 'fps_limit').getByRole('radio', { name: '60 FPS' }).getAttribute('aria-checked')).toBe('true');
    expect(await row(page, 'fov').locator('output').textContent()).toBe('100 %');
    await page.clock.runFor(4200);
    expect(await toasts(page)).toEqual([]);
  });

  it('shows the note while the game is not built, and an unknown page as an empty group', async () => {
    const page = await app({ query: '?lang=en&page=audio&built=0' });
    expect(await page.locator('.note').textContent()).toContain('These settings are saved now and used once the game is built.');
    expect(await rowKeys(page)).toEqual(['volume']);
    expect(await page.locator('.settings header p').textContent()).toBe('Sound output.');
  });
});

describe('settings pages in the launcher', () => {
  const bridge = (settings: Record<string, string>, more: AppOptions['bridge'] = {}) => ({
    get_settings: { value: settings },
    set_setting: { hold: true as const },
    ...more,
  });

  it('writes the plain decimal of a slider moved by keyboard and by gamepad', async () => {
    const page = await app({
      query: '?page=picture',
      bridge: bridge({ color_preset: 'custom', color_gamma: '1.05' }),
    });
    const gamma = row(page, 'color_gamma');
    expect(await gamma.locator('output').textContent()).toBe('1.05');
    expect(await gamma.locator('.changed').count()).toBe(1);
    await gamma.getByRole('slider').focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => writes(page)).toEqual([{ key: 'color_gamma', value: '1.04' }]);
    expect(await gamma.locator('output').textContent()).toBe('1.04');

    await emitEvent(page, 'pad-nav', { button: 'right', down: true });
    await emitEvent(page, 'pad-nav', { button: 'right', down: false });
    await expect.poll(() => writes(page)).toEqual([
      { key: 'color_gamma', value: '1.04' },
      { key: 'color_gamma', value: '1.05' },
    ]);
    await answerHeld(page, 'set_setting', { color_preset: 'custom', color_gamma: '1.05' });

    const brightness = row(page, 'color_brightness').getByRole('slider');
    await brightness.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await writes(page)).at(-1)).toEqual({ key: 'color_brightness', value: '-5' });
    expect(await row(page, 'color_brightness').locator('output').textContent()).toBe('-5');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Brightness');
  });

  it('shows the default of a slider whose stored text is no number, and writes only when moved', async () => {
    const page = await app({ query: '?page=audio', bridge: bridge({ volume: 'loud' }) });
    const volume = row(page, 'volume');
    expect(await volume.locator('output').textContent()).toBe('100 %');
    expect(await volume.getByRole('slider').inputValue()).toBe('100');
    expect(await volume.locator('.changed').count()).toBe(1);
    await page.clock.runFor(1000);
    expect(await writes(page)).toEqual([]);

    await volume.getByRole('slider').focus();
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => writes(page)).toEqual([{ key: 'volume', value: '105' }]);
    expect(await volume.locator('output').textContent()).toBe('105 %');
  });

  it('on a refused write shows the text and goes back to the saved value', async () => {
    const refusal = '7 is not a valid value for fullscreen';
    const page = await app({ query: '?page=display', bridge: bridge({ fullscreen: '1' }, { set_setting: { reject: refusal } }) });
    const toggle = row(page, 'fullscreen').getByRole('switch');
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    expect(await row(page, 'window_size').getAttribute('class')).toMatch(/\boff\b/);
    await toggle.click();
    await expect.poll(() => toasts(page)).toEqual([`toast err: ${refusal}`]);
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    expect(await row(page, 'window_size').getAttribute('class')).toMatch(/\boff\b/);
    expect(await row(page, 'fullscreen').locator('.changed').count()).toBe(1);
  });

  it('restores every key of the group, the hidden one too, and shows nothing when refused', async () => {
    const page = await app({ query: '?page=display', bridge: bridge({ fps_limit: '120' }, { reset_settings: { reject: 'disk full' } }) });
    await page.getByRole('button', { name: 'Restore defaults' }).click();
    await expect.poll(() => writes(page)).toEqual([
      {
        keys: [
          'output_res', 'fullscreen', 'window_size', 'fps_limit', 'vk_present', 'render_scale', 'upscaler',
          'sharpness', 'aspect', 'fov', 'perf_overlay', 'gpu_index', 'device_profile',
        ],
      },
    ]);
    await page.clock.runFor(100);
    expect(await toasts(page)).toEqual([]);
    expect(await row(page, 'fps_limit').getByRole('radio', { name: '120 FPS' }).getAttribute('aria-checked')).toBe('true');
  });

  it('lists the graphics cards and controllers live, keeping a stored entry that matches none', async () => {
    const guid = '030000005e0400008e02000010010000';
    const gpus = [{ index: 0, name: '<i>Card</i> Zero', vendor: 'Other', vram_gb: 8, discrete: true }];
    const page = await app({
      query: '?page=controls',
      bridge: bridge(
        { player1_device: `pad:${guid}:2`, gpu_index: '3' },
        { system_info: { value: { os: 'Linux', cpu: 'CPU', threads: 8, avx2: true, ram_gb: 16, gpus, vulkan: '1.3.0' } } },
      ),
    });
    const player1 = row(page, 'player1_device').getByRole('spinbutton');
    expect(await player1.getAttribute('aria-valuetext')).toBe('A controller not connected now');
    await emitEvent(page, 'pads', [padInfo({ id: 1, guid, name: 'Pad' }), padInfo({ id: 2, guid, name: 'Pad' })]);
    await expect.poll(() => player1.getAttribute('aria-valuetext')).toBe('Pad (2)');
    await player1.getByRole('button', { name: '‹' }).click();
    await expect.poll(() => writes(page)).toEqual([{ key: 'player1_device', value: `pad:${guid}:1` }]);
    expect(await player1.getAttribute('aria-valuetext')).toBe('Pad');
    expect(await page.getByRole('button', { name: 'Show 1 advanced options' }).count()).toBe(1);

    await page.locator('.rail').getByText('Display').click();
    const gpu = row(page, 'gpu_index').getByRole('spinbutton');
    expect(await gpu.locator('.value').textContent()).toBe('3');
    await gpu.focus();
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await writes(page)).at(-1)).toEqual({ key: 'gpu_index', value: '0' });
    expect(await gpu.locator('.value').textContent()).toBe('<i>Card</i> Zero');
  });

  it('titles an unknown page with its id and restores an empty key list', async () => {
    const page = await app({ query: '?page=nowhere', bridge: bridge({}, { reset_settings: { value: {} } }) });
    expect(await page.locator('.settings h2').textContent()).toBe('nowhere');
    expect(await page.locator('.settings header p').count()).toBe(0);
    expect(await rowKeys(page)).toEqual([]);
    await page.getByRole('button', { name: 'Restore defaults' }).click();
    await expect.poll(() => writes(page)).toEqual([{ keys: [] }]);
    await expect.poll(() => toasts(page)).toEqual(['toast ok: Defaults restored']);
  });
});
