import { afterEach, describe, expect, it } from 'vitest';

import { idlePrepare, type PrepareRecord } from '../../lib/state/events';
import { setLanguage } from '../../lib/i18n/translate.svelte';
import type { SystemInfo } from '../../lib/types';
import { launcherState } from '../../test/factories';
import {
  diskOk,
  formatDuration,
  initialStep,
  percent,
  requirements,
  shortBuildId,
  stageState,
  tileTone,
  verifyStepLabel,
} from './logic';

afterEach(() => setLanguage('en'));

function system(overrides: Partial<SystemInfo> = {}): SystemInfo {
  return {
    os: 'Windows 11',
    cpu: 'Test CPU',
    threads: 16,
    avx2: true,
    ram_gb: 32,
    gpus: [{ index: 0, name: 'Card A', vendor: 'AMD', vram_gb: 8, discrete: true }],
    vulkan: '1.3.280',
    ...overrides,
  };
}

describe('requirements', () => {
  it('is empty until the system report is there', () => {
    expect(requirements(null)).toEqual([]);
  });

  it('names the processor, the first card and the rounded memory', () => {
    const tiles = requirements(
      system({
        cpu: 'Ryzen <b>9</b>',
        gpus: [
          { index: 0, name: 'Card A', vendor: 'AMD', vram_gb: 8, discrete: true },
          { index: 1, name: 'Card B', vendor: 'Intel', vram_gb: 0, discrete: false },
        ],
        ram_gb: 63.6,
      }),
    );
    expect(tiles.map((t) => [t.label, t.detail, tileTone(t)])).toEqual([
      ['Processor with AVX2', 'Ryzen <b>9</b> · 16 threads', 'ok'],
      ['Vulkan 1.3 graphics', 'Card A', 'ok'],
      ['Memory', '64 GB (32 GB recommended)', 'ok'],
    ]);
  });

  it.each([
    [14.6, '15 GB (32 GB recommended)', 'bad'],
    [15.0, '15 GB (32 GB recommended)', 'warn'],
    [30.9, '31 GB (32 GB recommended)', 'warn'],
    [31.0, '31 GB (32 GB recommended)', 'ok'],
  ])('memory of %s GB reads "%s" and is %s', (ram_gb, detail, tone) => {
    const memory = requirements(system({ ram_gb }))[2]!;
    expect(memory.detail).toBe(detail);
    expect(tileTone(memory)).toBe(tone);
  });

  it.each([
    ['1.0.0', [], 'No GPU found', 'ok'],
    ['1.0.0', undefined, 'Card A', 'ok'],
    [null, [], 'No GPU found', 'bad'],
  ] as const)('Vulkan %s with gpus %j reads "%s" and is %s', (vulkan, gpus, detail, tone) => {
    const tile = requirements(system({ vulkan, ...(gpus ? { gpus: [...gpus] } : {}) }))[1]!;
    expect([tile.detail, tileTone(tile)]).toEqual([detail, tone]);
  });

  it('fails the processor without AVX2 and translates the words', () => {
    setLanguage('it');
    const tiles = requirements(system({ avx2: false, gpus: [] }));
    expect(tileTone(tiles[0]!)).toBe('bad');
    expect(tiles.map((t) => t.label)).toEqual(['Processore con AVX2', 'Grafica Vulkan 1.3', 'Memoria']);
    expect(tiles.map((t) => t.detail)).toEqual(['Test CPU · 16 thread', 'Nessuna GPU trovata', '32 GB (32 GB consigliati)']);
  });
});

describe('diskOk', () => {
  it.each([
    ['no report (the query failed)', null, true],
    ['24.6 free, shown as 25', { path: 'D:\\', free_gb: 24.6, total_gb: 100 }, false],
    ['25.0 free', { path: 'D:\\', free_gb: 25.0, total_gb: 100 }, true],
    ['a drive the launcher does not know (0 of 0)', { path: 'Q:\\', free_gb: 0, total_gb: 0 }, false],
    ['a free space that was not a number', { path: 'D:\\', free_gb: null, total_gb: null }, false],
  ])('%s', (_name, disk, expected) => {
    expect(diskOk(disk)).toBe(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [0, '0 s'],
    [0.4, '0 s'],
    [59.4, '59 s'],
    [59.6, '1 min 00 s'],
    [125, '2 min 05 s'],
    [3600, '60 min 00 s'],
    [3725.2, '62 min 05 s'],
  ])('%s seconds read "%s"', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe('stageState', () => {
  const record = (overrides: Partial<PrepareRecord>) => ({ ...idlePrepare(), ...overrides });

  it.each([
    ['running in stage 3', { running: true, stage: 3 }, ['done', 'done', 'active', 'pending', 'pending', 'pending', 'pending']],
    ['a build without DLC in stage 5', { running: true, stage: 5 }, ['done', 'done', 'done', 'done', 'active', 'pending', 'pending']],
    ['failed in stage 6', { stage: 6, result: 'error' }, ['done', 'done', 'done', 'done', 'done', 'failed', 'pending']],
    ['start refused', { stage: 1, result: 'error' }, ['failed', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']],
    ['cancelled in stage 2', { stage: 2, result: 'cancelled' }, ['done', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']],
    ['done', { stage: 7, fraction: 1, result: 'done' }, ['done', 'done', 'done', 'done', 'done', 'done', 'done']],
    ['never built', {}, ['pending', 'pending', 'pending', 'pending', 'pending', 'pending', 'pending']],
  ] as const)('%s', (_name, overrides, expected) => {
    const prepare = record(overrides as Partial<PrepareRecord>);
    expect([1, 2, 3, 4, 5, 6, 7].map((n) => stageState(n, prepare))).toEqual(expected);
  });
});

describe('verifyStepLabel', () => {
  it('names the five steps and shows an unknown id as it is', () => {
    const ids = ['title', 'version', 'base', 'exefs', 'romfs', 'signature', ''];
    expect(ids.map(verifyStepLabel)).toEqual(['Game', 'Update 3.0.0', 'Base game', 'Program code', 'Game resources', 'signature', '']);
    setLanguage('it');
    expect(verifyStepLabel('base')).toBe('Gioco base');
    expect(verifyStepLabel('Game')).toBe('Game');
  });
});

describe('small rules', () => {
  it('opens on the build, else on Done for a built game, else on Welcome', () => {
    const complete = launcherState({ game: { status: 'complete' } });
    const incomplete = launcherState({ game: { status: 'incomplete' } });
    expect(initialStep({ running: true }, complete)).toBe(4);
    expect(initialStep({ running: false }, complete)).toBe(5);
    expect(initialStep({ running: false }, incomplete)).toBe(0);
    expect(initialStep({ running: false }, null)).toBe(0);
  });

  it('rounds the percentage and cuts the build id', () => {
    expect([0, 0.004, 0.5, 0.995, 1].map(percent)).toEqual([0, 0, 50, 100, 100]);
    expect(shortBuildId('3ca12dfaaf9c82da064d1698df79cda1a1c3f0a2')).toBe('3ca12dfaaf9c82da');
    expect(shortBuildId(null)).toBe('');
  });
});
