// The built pages as the window will serve them: preview mode, the launcher path over a fake
// bridge, the policy, the fonts and the theme.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { pageSession } from './app-session';
import { holdClock, openPage, saveScreenshot, type OpenOptions } from './browser';
import { bridgeCalls, installFakeBridge } from './fake-bridge';

const session = pageSession('distDir', (_url, options: OpenOptions) => openPage(options));
const start = (options: OpenOptions = {}) => session.open(options);

function violations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __cspViolations: string[] }).__cspViolations);
}

describe('the built pages in preview mode', () => {
  it('load under the policy, read the demo launcher and load no framework module', async () => {
    const page = await start();
    const requested: string[] = [];
    page.on('request', (request) => requested.push(new URL(request.url()).pathname));
    await holdClock(page);
    const response = await page.goto(session.server.url);
    expect(response?.headers()['content-security-policy']).toBe(session.server.policy);

    await expect.poll(() => page.locator('.spinner').count()).toBe(1);
    expect(await page.locator('.ver').textContent()).toBe('v');
    await page.clock.runFor(200);
    await page.locator('main .view').waitFor();
    expect(await page.locator('.ver').textContent()).toBe('v0.1.1');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('it');
    expect(await page.getAttribute('main', 'aria-label')).toBe('Contenuto');
    expect(await page.getAttribute('.view', 'data-page')).toBe('home');

    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.fonts.check('16px Inter') && document.fonts.check('16px Cinzel'))).toBe(true);
    expect(requested.filter((p) => /\/(invoke|event|window|dialog)-[^/]*\.js$/.test(p))).toEqual([]);
    expect(await violations(page)).toEqual([]);

    await page.locator('button[aria-label="Chiudi"]').click();
    expect(await page.evaluate(() => document.querySelector('main') !== null)).toBe(true);

    await saveScreenshot(page, 'app-preview.png');
  });

  it('starts on setup when the demo is not built, and on the page the address asks for', async () => {
    const page = await start();
    await holdClock(page);
    await page.goto(`${session.server.url}?built=0&lang=en`);
    await page.clock.runFor(200);
    expect(await page.getAttribute('.view', 'data-page')).toBe('setup');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    await page.goto(`${session.server.url}some/deep/path?built=0&page=pads`);
    await page.clock.runFor(200);
    expect(await page.getAttribute('.view', 'data-page')).toBe('pads');
  });

  it('refuses a script that was not shipped with the pages', async () => {
    const page = await start();
    await page.goto(session.server.url);
    const ran = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__injected = true';
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 50));
      return (window as unknown as { __injected?: boolean }).__injected === true;
    });
    expect(ran).toBe(false);
    expect((await violations(page)).some((v) => v.startsWith('script-src'))).toBe(true);
  });

  it('stops every animation when the system asks for reduced motion', async () => {
    const page = await start({ reducedMotion: 'reduce' });
    await holdClock(page);
    await page.goto(session.server.url);
    const spinner = page.locator('.spinner');
    expect(await spinner.evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
  });
});

describe('the built pages inside the launcher window (fake bridge)', () => {
  it('load the framework modules, read the state through the bridge and drive the window buttons', async () => {
    const page = await start();
    await installFakeBridge(page, {
      get_state: {
        value: {
          version: '9.9.9', engine_dir: null, data_dir: '/d', gantry: false,
          game: { nup: null, update_nup: null, dlc_nup: null, output: '/g', status: 'complete', built_at: null, nup_present: false },
          ui: { language: 'auto', close_on_play: false, check_updates: false, jobs: 0, rate_unlock: false },
          system_locale: { language: 'en', country: 'GB' },
        },
      },
    });
    await page.goto(session.server.url);
    await page.locator('main .view').waitFor();
    expect(await page.locator('.ver').textContent()).toBe('v9.9.9');
    for (const label of ['Minimize', 'Maximize', 'Close']) await page.locator(`button[aria-label="${label}"]`).click();
    await expect
      .poll(async () => (await bridgeCalls(page)).filter((c) => c.cmd.startsWith('plugin:window|')))
      .toEqual([
        { cmd: 'plugin:window|minimize', args: { label: 'main' } },
        { cmd: 'plugin:window|toggle_maximize', args: { label: 'main' } },
        { cmd: 'plugin:window|close', args: { label: 'main' } },
      ]);
    const commands = (await bridgeCalls(page)).map((c) => c.cmd);
    expect(commands.slice(0, 1)).toEqual(['get_state']);
    expect(commands).toEqual(expect.arrayContaining(['system_info', 'get_settings', 'list_pads']));
    expect(await violations(page)).toEqual([]);
  });

  it('show the refusal of get_state with a way to try again, and nothing else', async () => {
    const page = await start();
    await installFakeBridge(page, { get_state: { reject: 'Command get_state not found' } });
    await page.goto(session.server.url);
    await page.locator('.failed').waitFor();
    expect(await page.locator('.failure').textContent()).toBe('Command get_state not found');
    expect(await page.locator('.spinner').count()).toBe(0);
    expect(await page.locator('main').count()).toBe(0);
    // Beside the failed read only the pad's navigation is followed, so that a pad can press
    // "Try again".
    expect((await bridgeCalls(page)).map((c) => (c.cmd === 'plugin:event|listen' ? `listen ${c.args.event}` : c.cmd)))
      .toEqual(['get_state', 'listen pad-nav']);

    await page.evaluate(() => {
      window.__fakeBridge.script.get_state = { value: { version: '9.9.9', engine_dir: null, data_dir: '/d', gantry: false,
        game: { nup: null, update_nup: null, dlc_nup: null, output: '/g', status: 'complete', built_at: null, nup_present: false },
        ui: { language: 'en', close_on_play: false, check_updates: false, jobs: 0, rate_unlock: false },
        system_locale: { language: 'en', country: 'GB' } } };
    });
    await page.locator('.failed button', { hasText: 'Try again' }).click();
    await page.locator('main .view').waitFor();
    expect(await page.locator('.ver').textContent()).toBe('v9.9.9');
    expect((await bridgeCalls(page)).filter((c) => c.cmd === 'get_state')).toHaveLength(2);
  });
});
