// The Setup wizard inside the real frame: the demo road of preview mode under a held clock, and
// the launcher's refusals, failed checks and late answers over a scripted bridge.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { pageSession } from './app-session';
import { holdClock, openPage, saveScreenshot, type OpenPage } from './browser';
import { bridgeCalls, emitEvent, installFakeBridge, type BridgeScript } from './fake-bridge';

const session = pageSession('distDir', (url, start: { query: string } | { script: BridgeScript }) =>
  'query' in start ? openPreview(url, start.query) : openLauncher(url, start.script),
);
const preview = (query: string) => session.open({ query });
const launcher = (script: BridgeScript = {}) => session.open({ script });

/** The text a reader sees: runs of blanks and line breaks between elements count as one blank. */
const shownText = async (locator: Locator) => ((await locator.textContent()) ?? '').replace(/\s+/g, ' ').trim();
const view = (page: Page) => page.locator('main .view');
const panel = (page: Page) => page.locator('.setup .panel');
const button = (page: Page, name: string) => panel(page).getByRole('button', { name, exact: true });
const currentStep = (page: Page) => page.locator('.stepper li.current .lbl').textContent();
const stageStates = (page: Page) =>
  page.locator('.stages .stage').evaluateAll((rows) =>
    rows.map((row) =>
      row.querySelector('.st .pending') !== null
        ? 'pending'
        : (['done', 'active', 'failed'].find((c) => row.classList.contains(c)) ?? '?'),
    ),
  );

/** The frame in preview mode with the clock held, started on the page the query asks for. */
async function openPreview(url: string, query: string): Promise<OpenPage> {
  const open = await openPage({ reducedMotion: 'reduce' });
  const page = open.page;
  await holdClock(page);
  await page.goto(`${url}${query}`);
  await page.clock.runFor(250);
  await view(page).waitFor();
  return open;
}

/** From Welcome through a passing check to the Location step with its disk line, in preview. */
async function previewToLocation(page: Page): Promise<void> {
  await button(page, 'Start').click();
  await button(page, 'Choose…').click();
  await button(page, 'Check the file').click();
  await page.clock.runFor(120);
  await button(page, 'Continue').click();
  await page.clock.runFor(120);
  await page.locator('.diskline').waitFor();
}

const demoPath = 'D:\\Games\\Sorel\\sorel-base-3.0.0.nup';

describe('the demo road in preview mode', () => {
  it('goes from Welcome through the check and the build to Play', async () => {
    const page = await preview('?built=0&lang=en');
    expect(await view(page).getAttribute('data-page')).toBe('setup');
    expect(await page.locator('.stepper li .lbl').allTextContents()).toEqual([
      'Welcome', 'Game file', 'Checks', 'Location', 'Build', 'Done',
    ]);
    expect(await currentStep(page)).toBe('Welcome');
    await page.clock.runFor(120);
    expect(await page.locator('.reqs .req').evaluateAll((tiles) => tiles.map((t) => t.className.split(' ').includes('ok')))).toEqual([
      true, true, true,
    ]);
    expect(await page.locator('.req .rd').allTextContents()).toEqual([
      'Demo Desktop 14-Core Processor · 20 threads',
      'Demo Discrete Graphics 16 GB',
      '63 GB (32 GB recommended)',
    ]);
    await saveScreenshot(page, 'setup-0-welcome.png');

    await button(page, 'Start').click();
    expect(await currentStep(page)).toBe('Game file');
    expect(await page.locator('.stepper li.done').count()).toBe(1);
    expect(await shownText(page.locator('.filebox .path').first())).toBe('No file chosen');
    expect(await button(page, 'Check the file').isDisabled()).toBe(true);
    await page.clock.runFor(120);
    expect(await page.locator('.found .foundbtn').allTextContents()).toEqual([demoPath]);
    await panel(page).getByRole('button', { name: /Separate update or DLC file/ }).click();
    await saveScreenshot(page, 'setup-1-game-file.png');

    await button(page, 'Choose…').first().click();
    expect(await shownText(page.locator('.filebox.set .path'))).toBe(demoPath);
    expect(await page.locator('.foundbtn.sel').count()).toBe(1);
    await button(page, 'Check the file').click();
    expect(await currentStep(page)).toBe('Checks');
    expect(await shownText(page.locator('.checking'))).toContain('Reading your file…');
    expect(await button(page, 'Continue').isDisabled()).toBe(true);
    await page.clock.runFor(120);
    expect(await page.locator('.checks .check.ok').count()).toBe(5);
    expect(await page.locator('.checks .cl').allTextContents()).toEqual([
      'Game', 'Update 3.0.0', 'Base game', 'Program code', 'Game resources',
    ]);
    expect(await shownText(page.locator('.result.ok'))).toBe('Everything matches. Build ID 3ca12dfaaf9c82da.');
    await saveScreenshot(page, 'setup-2-checks.png');

    await button(page, 'Continue').click();
    expect(await currentStep(page)).toBe('Location');
    expect(await shownText(page.locator('.filebox.set .path'))).toBe('D:\\Games\\Sorel\\game');
    expect(await button(page, 'Build the game').isDisabled()).toBe(true);
    await page.clock.runFor(120);
    expect(await shownText(page.locator('.diskline'))).toBe('106 GB free of 239 GB');
    expect(await page.locator('.diskline.bad').count()).toBe(0);
    expect(await button(page, 'Build the game').isEnabled()).toBe(true);
    await saveScreenshot(page, 'setup-3-location.png');

    await button(page, 'Build the game').click();
    await page.clock.runFor(120);
    expect(await currentStep(page)).toBe('Build');
    expect(await stageStates(page)).toEqual(['active', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']);
    await page.clock.runFor(120 + 90 * 70);
    expect(await shownText(page.locator('.pct'))).toBe('50%');
    expect(await page.getByRole('progressbar', { name: 'Overall progress' }).getAttribute('aria-valuenow')).toBe('50');
    expect(await page.locator('.times span').allTextContents()).toEqual(['Install DLC', 'Elapsed 9 min 20 s · Left 9 min 20 s']);
    expect(await stageStates(page)).toEqual(['done', 'done', 'done', 'active', 'pending', 'pending', 'pending']);
    await panel(page).getByRole('button', { name: /Details/ }).click();
    expect(await page.locator('.log').textContent()).toBe(
      Array.from({ length: 11 }, (_, i) => i * 7).map((t) => `[demo] step ${t}: ${stageLabel(t)}`).join('\n'),
    );
    expect(await button(page, 'Stop').isVisible()).toBe(true);
    await saveScreenshot(page, 'setup-4-build.png');

    await page.clock.runFor(90 * 70);
    expect(await currentStep(page)).toBe('Done');
    expect(await shownText(page.locator('.donebox h2'))).toBe('Ready to play');
    await page.clock.runFor(120);
    expect(await page.locator('.rail .item[data-page-id="setup"] .dot').count()).toBe(0);
    await saveScreenshot(page, 'setup-5-done.png');

    await button(page, 'Go to Play').click();
    expect(await view(page).getAttribute('data-page')).toBe('home');
  });

  it('stops a build mid-way and continues it', async () => {
    const page = await preview('?built=0&lang=en');
    await previewToLocation(page);
    await button(page, 'Build the game').click();
    await page.clock.runFor(240 + 90 * 30);
    expect(await stageStates(page)).toEqual(['done', 'active', 'pending', 'pending', 'pending', 'pending', 'pending']);

    await button(page, 'Stop').click();
    await page.clock.runFor(120);
    expect(await button(page, 'Stop').isVisible()).toBe(true);
    await page.clock.runFor(90);
    expect(await shownText(page.locator('.result.warn'))).toBe(
      'Stopped. Finished steps are kept: continuing picks up from there.',
    );
    expect(await stageStates(page)).toEqual(['done', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']);
    expect(await page.locator('.bar .fill').getAttribute('class')).toContain('focus');
    expect(await button(page, 'Stop').count()).toBe(0);
    await saveScreenshot(page, 'setup-4-stopped.png');

    await button(page, 'Continue the build').click();
    await page.clock.runFor(240);
    expect(await page.locator('.result').count()).toBe(0);
    expect(await stageStates(page)).toEqual(['active', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']);
    await page.clock.runFor(90 * 140);
    expect(await currentStep(page)).toBe('Done');
  });

  it('opens the build view again when the player comes back during a build, and Done after it', async () => {
    const page = await preview('?built=0&lang=en');
    await previewToLocation(page);
    await button(page, 'Build the game').click();
    await page.clock.runFor(240 + 90 * 10);

    await page.locator('.rail .item[data-page-id="home"]').click();
    expect(await view(page).getAttribute('data-page')).toBe('home');
    await page.clock.runFor(90 * 50);
    await page.locator('.rail .item[data-page-id="setup"]').click();
    expect(await currentStep(page)).toBe('Build');
    expect(await shownText(page.locator('.pct'))).toBe('43%');
    expect(await stageStates(page)).toEqual(['done', 'done', 'done', 'active', 'pending', 'pending', 'pending']);

    await page.locator('.rail .item[data-page-id="system"]').click();
    await page.clock.runFor(90 * 90);
    await page.locator('.rail .item[data-page-id="setup"]').click();
    expect(await currentStep(page)).toBe('Done');
    await button(page, 'Build again').click();
    expect(await currentStep(page)).toBe('Game file');
    expect(await shownText(page.locator('.filebox.set .path'))).toBe(demoPath);
  });
});

function stageLabel(tick: number): string {
  const labels = [
    'Check the game files', 'Extract the game code', 'Prepare the game resources', 'Install DLC',
    'Translate the ARM64 code to C', 'Compile for your PC', 'Shaders and settings',
  ];
  return labels[Math.min(6, Math.floor((7 * tick) / 140))]!;
}

const notBuilt = {
  version: '0.1.1',
  engine_dir: '/opt/engine',
  data_dir: '/home/p/.local/share/Larkspur',
  gantry: false,
  game: { nup: null, update_nup: null, dlc_nup: null, output: '/games/out', status: 'none', built_at: null, nup_present: false },
  ui: { language: 'en', close_on_play: false, check_updates: false, jobs: 0, rate_unlock: false },
  system_locale: { language: 'en', country: 'US' },
};

const passing = {
  ok: true, title_id: '01007ef00011e000', versions: [0, 196608], has_base: true, has_update: true, addons: 0,
  build_id: null, romfs_files: 3, romfs_bytes: 300,
  steps: ['title', 'version', 'base', 'exefs', 'romfs'].map((id) => ({ id, ok: true, detail: `${id} fine` })),
};

const failing = {
  ...passing,
  ok: false,
  steps: [
    { id: 'title', ok: true, detail: 'Sorel' },
    { id: 'version', ok: false, detail: 'update <b>missing</b>' },
    { id: 'signature', ok: false, detail: 'not checked' },
  ],
};

/** The frame inside a scripted launcher window, on the Setup wizard's Welcome step. */
async function openLauncher(url: string, script: BridgeScript): Promise<OpenPage> {
  const open = await openPage({ reducedMotion: 'reduce' });
  const page = open.page;
  await installFakeBridge(page, {
    get_state: { value: notBuilt },
    find_nups: { value: ['/games/a.nup', '/games/b.nup'] },
    inspect_nup: { value: passing },
    disk_info: { value: { path: '/games/out', free_gb: 80, total_gb: 200 } },
    set_game: { value: notBuilt },
    ...script,
  });
  await holdClock(page);
  await page.goto(url);
  await view(page).waitFor();
  return open;
}

const callsOf = async (page: Page, cmd: string) => (await bridgeCalls(page)).filter((c) => c.cmd === cmd);

/** Welcome → Game file with the first found package chosen → Checks. */
async function checkFound(page: Page, index = 0): Promise<void> {
  await button(page, 'Start').click();
  await page.locator('.foundbtn').nth(index).click();
  await button(page, 'Check the file').click();
}

/** The build view of a build the launcher has accepted, before its first event. */
async function startedBuild(): Promise<Page> {
  const page = await launcher({ start_prepare: { value: null } });
  await checkFound(page);
  await button(page, 'Continue').click();
  await button(page, 'Build the game').click();
  await expect.poll(async () => (await callsOf(page, 'start_prepare')).length).toBe(1);
  return page;
}

describe('inside the launcher window (fake bridge)', () => {
  it('searches once per entry of the Game file step even when nothing is found', async () => {
    const page = await launcher({ find_nups: { value: [] } });
    await button(page, 'Start').click();
    await expect.poll(async () => (await callsOf(page, 'find_nups')).length).toBe(1);
    await page.clock.runFor(2000);
    await page.waitForTimeout(300);
    expect(await callsOf(page, 'find_nups')).toHaveLength(1);
    expect(await page.getByText('Found on this PC').count()).toBe(0);

    await button(page, 'Back').click();
    await button(page, 'Start').click();
    await expect.poll(async () => (await callsOf(page, 'find_nups')).length).toBe(2);
    await page.waitForTimeout(300);
    expect(await callsOf(page, 'find_nups')).toHaveLength(2);
  });

  it('does not search again while it has found packages, and a failed search shows nothing', async () => {
    const page = await launcher();
    await button(page, 'Start').click();
    await page.locator('.foundbtn').first().waitFor();
    await button(page, 'Back').click();
    await button(page, 'Start').click();
    expect(await page.locator('.foundbtn').allTextContents()).toEqual(['/games/a.nup', '/games/b.nup']);
    expect(await callsOf(page, 'find_nups')).toHaveLength(1);

    const failed = await launcher({ find_nups: { reject: 'search failed' } });
    await button(failed, 'Start').click();
    await expect.poll(async () => (await callsOf(failed, 'find_nups')).length).toBe(1);
    expect(await failed.locator('.found').count()).toBe(0);
  });

  it('shows a refused check as text and keeps Continue disabled', async () => {
    const text = '<img src=x onerror="window.__pwned=1"> is not a NUP package';
    const page = await launcher({ inspect_nup: { reject: text } });
    await checkFound(page);
    await page.locator('.result.bad').waitFor();
    expect(await shownText(page.locator('.result.bad'))).toBe(text);
    expect(await page.locator('.panel img').count()).toBe(0);
    expect(await button(page, 'Continue').isDisabled()).toBe(true);
    expect((await callsOf(page, 'inspect_nup')).map((c) => c.args)).toEqual([{ path: '/games/a.nup', update: null }]);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('shows a report that is not ok with its failed rows and keeps Continue disabled', async () => {
    const page = await launcher({ inspect_nup: { value: failing } });
    await checkFound(page);
    await page.locator('.checks').waitFor();
    const rows = await page.locator('.checks .check').evaluateAll((all) =>
      all.map((r) => [r.classList.contains('ok') ? 'ok' : 'bad', r.querySelector('.cl')!.textContent, r.querySelector('.cd')!.textContent]),
    );
    expect(rows).toEqual([
      ['ok', 'Game', 'Sorel'],
      ['bad', 'Update 3.0.0', 'update <b>missing</b>'],
      ['bad', 'signature', 'not checked'],
    ]);
    expect(await shownText(page.locator('.result.bad'))).toBe(
      'This file cannot be used as it is. The game needs the base game and update 3.0.0 (NCM 196608).',
    );
    expect(await button(page, 'Continue').isDisabled()).toBe(true);
    await saveScreenshot(page, 'setup-2-not-ok.png');
  });

  it('drops a check answer for a file that is no longer the one shown', async () => {
    const page = await launcher({ inspect_nup: { hold: true } });
    await checkFound(page, 0);
    await button(page, 'Back').click();
    await page.locator('.foundbtn').nth(1).click();
    await button(page, 'Check the file').click();
    await expect.poll(() => page.evaluate(() => window.__fakeBridge.held.length)).toBe(2);

    // The second file fails; the first file's pass arrives after it and must not unlock Continue.
    await page.evaluate((report) => window.__fakeBridge.held[1]!.resolve(report), failing);
    await page.locator('.checks').waitFor();
    await page.evaluate((report) => window.__fakeBridge.held[0]!.resolve(report), passing);
    await page.waitForTimeout(100);
    expect(await page.locator('.result.bad').count()).toBe(1);
    expect(await page.locator('.result.ok').count()).toBe(0);
    expect(await button(page, 'Continue').isDisabled()).toBe(true);

    // The answer for the file shown unlocks it; without a build id the box names none.
    await button(page, 'Back').click();
    await button(page, 'Check the file').click();
    await expect.poll(() => page.evaluate(() => window.__fakeBridge.held.length)).toBe(3);
    await page.evaluate((report) => window.__fakeBridge.held[2]!.resolve(report), passing);
    await page.locator('.result.ok').waitFor();
    expect(await shownText(page.locator('.result.ok'))).toBe('Everything matches. Build ID .');
    expect(await button(page, 'Continue').isEnabled()).toBe(true);
  });

  it('drops a disk answer for a folder that is no longer the one shown', async () => {
    const page = await launcher({ disk_info: { hold: true }, 'plugin:dialog|open': { value: '/mnt/full' } });
    await checkFound(page);
    await button(page, 'Continue').click();
    await button(page, 'Change…').click();
    await expect.poll(() => page.evaluate(() => window.__fakeBridge.held.length)).toBe(2);
    expect((await callsOf(page, 'disk_info')).map((c) => c.args.path)).toEqual(['/games/out', '/mnt/full']);
    expect(await button(page, 'Build the game').isDisabled()).toBe(true);

    await page.evaluate(() => window.__fakeBridge.held[1]!.resolve({ path: '/mnt/full', free_gb: 24.6, total_gb: 500 }));
    await page.locator('.diskline').waitFor();
    await page.evaluate(() => window.__fakeBridge.held[0]!.resolve({ path: '/games/out', free_gb: 300, total_gb: 500 }));
    await page.waitForTimeout(100);
    expect(await shownText(page.locator('.diskline.bad'))).toBe('25 GB free of 500 GB · At least 25 GB are needed');
    expect(await button(page, 'Build the game').isDisabled()).toBe(true);
    await saveScreenshot(page, 'setup-3-full-disk.png');
  });

  it.each([
    ['a drive the launcher does not know', { value: { path: '/games/out', free_gb: 0, total_gb: 0 } }, '0 GB free of 0 GB · At least 25 GB are needed', false],
    ['exactly the needed space', { value: { path: '/games/out', free_gb: 25.0, total_gb: 100 } }, '25 GB free of 100 GB', true],
    ['a failed disk query', { reject: 'disk query failed' }, null, true],
  ] as const)('on %s shows the disk line %j and allows the build: %s', async (_name, answer, line, allowed) => {
    const page = await launcher({ disk_info: answer });
    await checkFound(page);
    await button(page, 'Continue').click();
    await expect.poll(async () => (await callsOf(page, 'disk_info')).length).toBe(1);
    await expect.poll(() => button(page, 'Build the game').isEnabled()).toBe(allowed);
    expect(await page.locator('.diskline').count()).toBe(line === null ? 0 : 1);
    if (line !== null) expect(await shownText(page.locator('.diskline'))).toBe(line);
  });

  it('saves the build options at once and the packages only when the build starts', async () => {
    const page = await launcher({
      set_ui: { value: { ...notBuilt, ui: { ...notBuilt.ui, jobs: 4 } } },
      get_state: { value: { ...notBuilt, ui: { ...notBuilt.ui, jobs: 6 } } },
      'plugin:dialog|open': { value: '/games/dlc.nup' },
    });
    await button(page, 'Start').click();
    await page.locator('.foundbtn').first().click();
    await panel(page).getByRole('button', { name: /Separate update or DLC file/ }).click();
    await page.locator('.filebox.small').nth(1).getByRole('button', { name: 'Choose…' }).click();
    await button(page, 'Check the file').click();
    await button(page, 'Continue').click();

    const speed = page.getByRole('radiogroup', { name: 'Build speed' });
    expect(await speed.locator('[aria-checked="true"]').count()).toBe(0);
    await speed.getByRole('radio', { name: '4' }).click();
    await expect.poll(() => speed.getByRole('radio', { name: '4' }).getAttribute('aria-checked')).toBe('true');
    await page.getByRole('switch', { name: 'Experimental frame-rate profile' }).click();
    await expect.poll(async () => (await callsOf(page, 'set_ui')).map((c) => c.args.patch)).toEqual([
      { jobs: 4 },
      { rate_unlock: true },
    ]);
    expect(await callsOf(page, 'set_game')).toEqual([]);

    await button(page, 'Build the game').click();
    await expect.poll(async () => (await callsOf(page, 'start_prepare')).length).toBe(1);
    expect((await callsOf(page, 'set_game')).map((c) => c.args)).toEqual([
      { nup: '/games/a.nup', update: null, dlc: '/games/dlc.nup', output: '/games/out' },
    ]);
    expect((await callsOf(page, 'inspect_nup')).map((c) => c.args)).toEqual([{ path: '/games/a.nup', update: null }]);
  });

  it('stays on Location when set_game is refused, and shows a refused start in the build view', async () => {
    const page = await launcher({ set_game: { reject: 'Access is denied. (os error 5)' } });
    await checkFound(page);
    await button(page, 'Continue').click();
    await button(page, 'Build the game').click();
    await expect.poll(async () => (await callsOf(page, 'set_game')).length).toBe(1);
    await page.waitForTimeout(100);
    expect(await currentStep(page)).toBe('Location');
    expect(await callsOf(page, 'start_prepare')).toEqual([]);

    await page.evaluate(() => {
      const script = window.__fakeBridge.script;
      script.set_game = script.get_state!;
      script.start_prepare = { reject: 'A build is already running' };
    });
    await button(page, 'Build the game').click();
    await page.locator('.result.bad').waitFor();
    expect(await currentStep(page)).toBe('Build');
    expect(await shownText(page.locator('.result.bad'))).toBe('A build is already running');
    expect(await stageStates(page)).toEqual(['failed', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']);
    expect(await page.locator('.bar .fill').getAttribute('class')).toContain('err');
    expect(await button(page, 'Back').isVisible()).toBe(true);
    expect(await button(page, 'Continue the build').isEnabled()).toBe(true);
    await saveScreenshot(page, 'setup-4-refused.png');

    // From the build view a refused set_game shows its text in the error box.
    await page.evaluate(() => (window.__fakeBridge.script.set_game = { reject: 'The disk is full. (os error 112)' }));
    await button(page, 'Continue the build').click();
    await expect.poll(() => shownText(page.locator('.result.bad'))).toBe('The disk is full. (os error 112)');
  });

  it('follows the build events and shows engine lines and failures as text', async () => {
    const page = await startedBuild();

    const line = '<script>window.__pwned=1</script> <b>bold</b> & done';
    await emitEvent(page, 'prepare', { kind: 'progress', stage: 6, fraction: 0.995, text: 'Compiling for your PC', elapsed_s: 59.6 });
    await emitEvent(page, 'prepare', { kind: 'log', line });
    await emitEvent(page, 'prepare', { kind: 'log', line: 'second' });
    await panel(page).getByRole('button', { name: /Details/ }).click();
    expect(await page.locator('.log').textContent()).toBe(`${line}\nsecond`);
    expect(await shownText(page.locator('.pct'))).toBe('100%');
    expect(await page.locator('.times span').allTextContents()).toEqual(['Compiling for your PC', 'Elapsed 1 min 00 s · Left —']);
    expect(await stageStates(page)).toEqual(['done', 'done', 'done', 'done', 'done', 'active', 'pending']);

    // Stop before the engine runs does nothing: the build goes on and Stop stays.
    await button(page, 'Stop').click();
    await expect.poll(async () => (await callsOf(page, 'cancel_prepare')).length).toBe(1);
    expect(await button(page, 'Stop').isVisible()).toBe(true);

    const failure = 'ERROR: <i>link</i> failed';
    await emitEvent(page, 'prepare', { kind: 'error', text: failure, stage: 6 });
    expect(await shownText(page.locator('.result.bad'))).toBe(failure);
    expect(await stageStates(page)).toEqual(['done', 'done', 'done', 'done', 'done', 'failed', 'pending']);
    expect(await page.locator('.panel i, .panel b, .panel script').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    expect(await page.locator('.times span').allTextContents()).toEqual(['Compiling for your PC', 'Elapsed 1 min 00 s']);

    await emitEvent(page, 'prepare', { kind: 'error' });
    expect(await shownText(page.locator('.result.bad'))).toBe('The build stopped.');
  });

  it('counts the elapsed time through a stage that prints nothing, and shows no time left once stopped', async () => {
    const page = await startedBuild();
    const times = () => page.locator('.times span').allTextContents();

    await emitEvent(page, 'prepare', { kind: 'progress', stage: 5, fraction: 0.3, text: 'Translating the ARM64 code to C', elapsed_s: 2, eta_s: 4 });
    expect(await times()).toEqual(['Translating the ARM64 code to C', 'Elapsed 2 s · Left 4 s']);
    await page.clock.runFor(18_000);
    expect(await times()).toEqual(['Translating the ARM64 code to C', 'Elapsed 20 s · Left 4 s']);

    await emitEvent(page, 'prepare', { kind: 'cancelled' });
    await page.locator('.result.warn').waitFor();
    expect(await times()).toEqual(['Translating the ARM64 code to C', 'Elapsed 20 s']);
    await page.clock.runFor(5_000);
    expect(await times()).toEqual(['Translating the ARM64 code to C', 'Elapsed 20 s']);
  });
});
