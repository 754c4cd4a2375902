// The System page and the update panel in Chromium: the banner across the pages, the preview's
// refused install, the language switch, the preferences, folders and licences, and over a fake
// bridge the download progress, an earlier failed install and the launcher's texts in Italian.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { updateStatus } from '../../src/test/factories';
import { launcherState } from './app-page';
import { appSession } from './app-session';
import { saveScreenshot } from './browser';
import { bridgeCalls, emitEvent } from './fake-bridge';

const app = appSession();

/** The panel's heading, its lines and its buttons (with "(off)" when disabled), as shown. */
async function panel(page: Page, selector = 'main .updates'): Promise<string[]> {
  return page.locator(selector).evaluate((section) => [
    section.querySelector('.heading')!.textContent!,
    ...[...section.querySelectorAll('p')].map((p) => `${p.className.includes('error') ? 'error: ' : ''}${p.textContent}`),
    ...[...section.querySelectorAll('button')].map((b) => `[${b.textContent!.trim()}${(b as HTMLButtonElement).disabled ? ' (off)' : ''}]`),
  ]);
}

const sentCalls = async (page: Page, cmd: string) =>
  (await bridgeCalls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);

const offer = updateStatus({ latest: 'v0.2.0', available: true });
const offerLine = 'Update the compiler and engine bundle. Your game, settings and saves are kept.';

describe('update panel in preview', () => {
  it('stands as a banner above every page but System, without the check button', async () => {
    const page = await app({ query: '?lang=en&update=1' });
    for (const id of ['home', 'setup', 'pads', 'display', 'controls']) {
      await page.locator(`.rail .item[data-page-id="${id}"]`).click();
      expect(await page.locator('main .view').getAttribute('data-page')).toBe(id);
      expect(await panel(page, '.updates.banner')).toEqual(['Larkspur v0.2.0 is available', offerLine, '[Update and restart]']);
      expect(await page.locator('.updates.banner').getAttribute('aria-label')).toBe('Compiler updates');
    }
    await page.locator('.rail .item[data-page-id="system"]').click();
    expect(await page.locator('.updates').count()).toBe(1);
    expect(await page.locator('.updates.banner').count()).toBe(0);
    expect(await panel(page)).toEqual(['Larkspur v0.2.0 is available', offerLine, '[Update and restart]', '[Check for updates]']);
  });

  it('shows the refused install in the error line and offers the update again', async () => {
    const page = await app({ query: '?lang=en&update=1&page=system' });
    await page.getByRole('button', { name: 'Update and restart' }).click();
    await expect.poll(() => panel(page)).toEqual([
      'Larkspur v0.2.0 is available',
      offerLine,
      'error: Error: Update installation is available in the desktop compiler.',
      '[Update and restart]',
      '[Check for updates]',
    ]);
    expect(await page.locator('.updates .error').getAttribute('role')).toBe('alert');
  });
});

describe('System page in preview', () => {
  it('switches the page language without a reload, and shows the facts', async () => {
    const page = await app({ query: '?lang=en&page=system' });
    expect(await page.locator('.page h2').textContent()).toBe('System');
    expect(await panel(page)).toEqual(['Compiler updates', 'The compiler is up to date.', '[Check for updates]']);
    expect(await page.locator('.facts').innerText()).toBe(
      'Game file\nD:\\Games\\Sorel\\sorel-base-3.0.0.nup\nGame folder\nD:\\Games\\Sorel\\game\nEngine\nC:\\Games\\Larkspur\\engine',
    );
    expect(await page.locator('.card p.muted').textContent()).toMatch(/^Larkspur 0\.1\.1 is free software\. /);
    await saveScreenshot(page, 'system-page.png');

    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    const language = page.locator('main [role="radiogroup"]');
    expect(await language.getAttribute('aria-label')).toBe('Language');
    expect(await language.getByRole('radio').allTextContents()).toEqual(['Automatic', 'English', 'Italiano']);
    await language.getByRole('radio', { name: 'Italiano' }).click();
    expect(await page.locator('.page h2').textContent()).toBe('System');
    await page.clock.runFor(120);
    await expect.poll(() => page.locator('.page h2').textContent()).toBe('Sistema');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('it');
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
    expect(await page.locator('.rail .item[data-page-id="home"] .label').textContent()).toBe('Gioca');
    expect(await language.getAttribute('aria-label')).toBe('Lingua');
    expect(await language.getByRole('radio').allTextContents()).toEqual(['Automatico', 'English', 'Italiano']);
    await saveScreenshot(page, 'system-page-it.png');

    // The demo system is Italian, so Automatic keeps Italian; English goes back.
    await language.getByRole('radio', { name: 'Automatico' }).click();
    await page.clock.runFor(120);
    await expect.poll(() => language.locator('[aria-checked="true"]').textContent()).toBe('Automatico');
    expect(await page.locator('.page h2').textContent()).toBe('Sistema');
    await language.getByRole('radio', { name: 'English' }).click();
    await page.clock.runFor(120);
    await expect.poll(() => page.locator('.page h2').textContent()).toBe('System');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
  });

  it('shows no licence text when the preview has none, and leads to Setup', async () => {
    const page = await app({ query: '?lang=en&page=system' });
    await page.getByRole('button', { name: 'Licences and credits' }).click();
    await page.clock.runFor(120);
    expect(await page.locator('.lic').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Licences and credits' }).count()).toBe(1);
    await page.getByRole('button', { name: 'Check or rebuild the game' }).click();
    expect(await page.locator('main .view').getAttribute('data-page')).toBe('setup');
  });
});

describe('System page in the launcher', () => {
  it('fetches the licences anew at every opening and shows them as text', async () => {
    const text = 'Larkspur: <b>MIT</b>\n\n--- engine ---\n\nline two';
    const page = await app({ query: '?page=system', bridge: { licenses: { value: text } } });
    const button = page.locator('button.licences');
    await button.click();
    await expect.poll(() => page.locator('pre.lic.mono').textContent()).toBe(text);
    expect(await button.textContent()).toBe('Hide licences');
    await button.click();
    expect(await page.locator('.lic').count()).toBe(0);
    expect(await button.textContent()).toBe('Licences and credits');
    await button.click();
    await page.locator('.lic').waitFor();
    expect(await sentCalls(page, 'licenses')).toHaveLength(2);
  });

  it('saves each preference alone, shows what the launcher answered, and keeps it on a refusal', async () => {
    const page = await app({
      query: '?page=system',
      bridge: {
        // Preferences the launcher does not report count as unknown.
        get_state: { value: { ...launcherState({ engine_dir: null, game: { nup: null } }), ui: { language: 'xx' } } },
        set_ui: { value: launcherState({ ui: { language: 'xx', check_updates: false } }) },
      },
    });
    const startup = page.getByRole('switch', { name: 'Check for updates at startup' });
    const closing = page.getByRole('switch', { name: 'Close the launcher when the game starts' });
    expect(await page.getByRole('radiogroup', { name: 'Language' }).locator('[aria-checked="true"]').count()).toBe(0);
    expect(await page.locator('.facts dd').allTextContents()).toEqual(['—', '/games/sorel', 'not found']);
    expect([await startup.getAttribute('aria-checked'), await closing.getAttribute('aria-checked')]).toEqual(['true', 'false']);

    await startup.click();
    await expect.poll(() => startup.getAttribute('aria-checked')).toBe('false');
    await page.evaluate(() => (window.__fakeBridge.script.set_ui = { reject: 'launcher.json cannot be written' }));
    await closing.click();
    await page.getByRole('radiogroup', { name: 'Language' }).getByRole('radio', { name: 'Italiano' }).click();
    await page.clock.runFor(100);
    expect(await sentCalls(page, 'set_ui')).toEqual([
      { patch: { check_updates: false } },
      { patch: { close_on_play: true } },
      { patch: { language: 'it' } },
    ]);
    expect(await closing.getAttribute('aria-checked')).toBe('false');
    expect(await page.locator('.page h2').textContent()).toBe('System');
    expect(await page.locator('[role="alert"], .toast').count()).toBe(0);
  });

  it('opens the four folders by kind, and a refusal shows nothing', async () => {
    const page = await app({ query: '?page=system', bridge: { open_folder: { reject: 'no such folder' } } });
    for (const name of ['Game', 'Saves', 'Logs', 'Launcher data']) await page.locator('.folders').getByRole('button', { name }).click();
    await page.clock.runFor(100);
    expect(await sentCalls(page, 'open_folder')).toEqual([{ kind: 'game' }, { kind: 'saves' }, { kind: 'logs' }, { kind: 'data' }]);
    expect(await page.locator('.toast').count()).toBe(0);
  });

  it('shows the download progress in the panel and in the banner, and refuses a payload that is no number', async () => {
    const page = await app({
      query: '?page=system',
      bridge: {
        get_state: { value: launcherState({ ui: { check_updates: true } }) },
        check_updates: { value: offer },
        install_update: { hold: true },
      },
    });
    await page.getByRole('button', { name: 'Update and restart' }).click();
    await expect.poll(() => panel(page)).toEqual([
      'Downloading update… 0%',
      'The compiler will restart when the update is ready.',
      '[Update and restart (off)]',
      '[Check for updates (off)]',
    ]);
    await emitEvent(page, 'update-progress', 0.5);
    await expect.poll(() => page.locator('main .updates .heading').textContent()).toBe('Downloading update… 50%');
    // 0.145 is stored as a binary number just below it; the text rounds the decimal half upward.
    await emitEvent(page, 'update-progress', 0.145);
    await expect.poll(() => page.locator('main .updates .heading').textContent()).toBe('Downloading update… 15%');
    await emitEvent(page, 'update-progress', '0.9');
    await emitEvent(page, 'update-progress', { share: 0.9 });
    await page.locator('.rail .item[data-page-id="home"]').click();
    expect(await panel(page, '.updates.banner')).toEqual([
      'Downloading update… 15%',
      'The compiler will restart when the update is ready.',
      '[Update and restart (off)]',
    ]);
  });

  it('shows a failure of the previous install after a check, with its text whole', async () => {
    const failure = 'Could not replace sorel.exe | the file is in use';
    const page = await app({
      query: '?page=system',
      bridge: {
        get_state: { value: launcherState({ ui: { check_updates: true } }) },
        check_updates: { value: updateStatus({ previous_error: failure }) },
      },
    });
    expect(await panel(page)).toEqual(['Compiler updates', 'The compiler is up to date.', `error: ${failure}`, '[Check for updates]']);
  });

  it('keeps the offer while checking again and notes a running game on a disabled install', async () => {
    const page = await app({
      query: '?page=system',
      bridge: { get_state: { value: launcherState({ ui: { check_updates: true } }) }, check_updates: { value: offer } },
    });
    await page.evaluate(() => (window.__fakeBridge.script.check_updates = { hold: true }));
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await expect.poll(() => panel(page)).toEqual(['Larkspur v0.2.0 is available', offerLine, '[Update and restart]', '[Check for updates (off)]']);
    await emitEvent(page, 'game', { kind: 'started' });
    await expect.poll(() => panel(page)).toEqual([
      'Larkspur v0.2.0 is available',
      offerLine,
      'Close the game and wait for setup to finish before updating.',
      '[Update and restart (off)]',
      '[Check for updates (off)]',
    ]);
  });

  it('shows a launcher text that the Italian table holds in Italian, and others unchanged', async () => {
    const page = await app({
      query: '?page=system',
      bridge: {
        get_state: { value: launcherState({ ui: { language: 'it', check_updates: true } }) },
        check_updates: { reject: 'Could not reach GitHub. Check your connection and try again.' },
      },
    });
    expect(await panel(page)).toEqual([
      'Aggiornamenti del compilatore',
      'Cerca una nuova versione del compilatore su GitHub.',
      'error: Impossibile contattare GitHub. Controlla la connessione e riprova.',
      '[Cerca aggiornamenti]',
    ]);
    await page.evaluate(() => (window.__fakeBridge.script.check_updates = { reject: 'GitHub update check failed (502)' }));
    await page.getByRole('button', { name: 'Cerca aggiornamenti' }).click();
    await expect.poll(() => page.locator('.updates .error').textContent()).toBe('GitHub update check failed (502)');
  });
});
