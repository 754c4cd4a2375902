import { beforeEach, describe, expect, it } from 'vitest';

import { sliderReadout } from '../controls/logic';
import { padInfo } from '../test/factories';
import { catalog, type Catalog, type Setting } from './catalog';
import { setLanguage } from './i18n/translate.svelte';
import { numberPads, padOptions, padValueOf } from './pad-value';
import {
  controlFor,
  gpuOptions,
  groupKeys,
  hiddenAdvanced,
  isChanged,
  optionsFor,
  sliderNumber,
  sliderRange,
  sliderText,
  visibleRows,
} from './setting-rows';
import type { SystemInfo } from './types';

beforeEach(() => setLanguage('en'));

function setting(key: string): Setting {
  const found = catalog.settings.find((s) => s.key === key);
  if (found === undefined) throw new Error(`no setting ${key}`);
  return found;
}

function system(...names: string[]): SystemInfo {
  return {
    os: 'Windows 11',
    cpu: 'CPU',
    threads: 8,
    avx2: true,
    ram_gb: 16,
    gpus: names.map((name, index) => ({ index, name, vendor: 'Other', vram_gb: 8, discrete: true })),
    vulkan: '1.3.0',
  };
}

describe('slider text', () => {
  it.each([
    [0.1 + 0.2, '0.3'],
    [80, '80'],
    [-5, '-5'],
    [1.05, '1.05'],
    [0.6000000000000001, '0.6'],
    [1.23456, '1.2346'],
    [0.00004, '0'],
    [-0.00004, '0'],
    [-0, '0'],
    [0.0001, '0.0001'],
    [300, '300'],
    [9.999999999, '10'],
  ])('%s writes %s', (value, text) => {
    expect(sliderText(value)).toBe(text);
    expect(text).toMatch(/^-?\d+(\.\d+)?$/);
  });

  it('reads the stored text as the number it shows, the empty text as 0', () => {
    const gamma = setting('color_gamma');
    expect(sliderNumber('', gamma)).toBe(0);
    expect(sliderNumber('1.05', gamma)).toBe(1.05);
    expect(sliderNumber('-5', gamma)).toBe(-5);
  });

  it.each(['loud', 'NaN', '1,05', 'Infinity', '-1e999'])('shows the default for the stored text %j', (text) => {
    const volume = setting('volume');
    expect(sliderReadout(sliderNumber(text, volume), volume.format, volume.unit)).toBe('100 %');
  });
});

describe('slider readouts of the catalog', () => {
  // Every slider of the catalog, with the readout of its default value.
  const table: [string, number, number, number, string][] = [
    ['sharpness', 0, 100, 5, '80 %'],
    ['fov', 70, 140, 5, '100 %'],
    ['color_brightness', -30, 30, 1, '0'],
    ['color_contrast', 70, 150, 1, '100 %'],
    ['color_saturation', 50, 200, 1, '100 %'],
    ['color_gamma', 0.8, 1.2, 0.01, '1.00'],
    ['volume', 0, 200, 5, '100 %'],
    ['stick_deadzone', 0, 50, 1, '8 %'],
    ['rumble_strength', 0, 300, 10, '130 %'],
    ['rumble_curve', 0.2, 1.5, 0.05, '0.60'],
    ['mouse_sens', 0.1, 10, 0.1, '1.0'],
    ['tex_vram_pressure', 50, 100, 5, '90 %'],
  ];

  it('covers every slider', () => {
    const sliders = catalog.settings.filter((s) => s.kind === 'slider').map((s) => s.key);
    expect(sliders).toEqual(table.map(([key]) => key));
  });

  it.each(table)('%s: range %s..%s by %s, default reads %s', (key, min, max, step, readout) => {
    const s = setting(key);
    expect(sliderRange(s)).toEqual({ min, max, step });
    expect(sliderReadout(sliderNumber(s.default, s), s.format, s.unit)).toBe(readout);
  });

  it('without limits a slider runs 0..100 by 1', () => {
    expect(sliderRange({})).toEqual({ min: 0, max: 100, step: 1 });
  });

  it('a committed gamma of 1.05 writes and reads 1.05', () => {
    const s = setting('color_gamma');
    expect(sliderReadout(sliderNumber(sliderText(1.05), s), s.format, s.unit)).toBe('1.05');
  });
});

describe('control choice', () => {
  it.each([
    ['fullscreen', 'toggle'],
    ['volume', 'slider'],
    ['gpu_index', 'cycle'],
    ['player1_device', 'cycle'],
    ['output_res', 'segmented'],
    ['vk_present', 'segmented'],
    ['render_scale', 'segmented'],
    ['lang', 'cycle'],
  ])('%s gets %s', (key, kind) => {
    expect(controlFor(setting(key))).toBe(kind);
  });

  it('a choice without choices is an empty segmented control; an unknown kind is a choice', () => {
    expect(controlFor({ kind: 'choice' })).toBe('segmented');
    expect(controlFor({ kind: 'colour', choices: new Array(5).fill({ value: 'x', label: 'x' }) })).toBe('cycle');
    expect(optionsFor({ ...setting('fullscreen'), kind: 'choice' }, '0', { system: null, pads: [] })).toEqual([]);
  });

  it('lang and menu_lang offer Automatic first, with the empty text as value and default', () => {
    for (const key of ['lang', 'menu_lang']) {
      const options = optionsFor(setting(key), '', { system: null, pads: [] });
      expect(options[0]).toEqual({ value: '', label: 'Automatic' });
      expect(setting(key).default).toBe('');
    }
    expect(optionsFor(setting('lang'), '', { system: null, pads: [] })).toHaveLength(17);
  });

  it('translates choice labels as catalog texts', () => {
    setLanguage('it');
    expect(optionsFor(setting('lang'), '', { system: null, pads: [] })[0]).toEqual({ value: '', label: 'Automatico' });
  });
});

describe('graphics card options', () => {
  it.each([
    ['no system information', null, [['', 'Automatic']]],
    ['no cards', system(), [['', 'Automatic']]],
    ['two cards', system('<b>Card</b> A', 'Card B'), [['', 'Automatic'], ['0', '<b>Card</b> A'], ['1', 'Card B']]],
  ])('%s', (_name, info, expected) => {
    expect(gpuOptions(info).map((o) => [o.value, o.label])).toEqual(expected);
  });

  it('adds no entry for a stored card the system lacks', () => {
    const options = optionsFor(setting('gpu_index'), '7', { system: system('Card A'), pads: [] });
    expect(options.map((o) => o.value)).toEqual(['', '0']);
  });
});

describe('controller options', () => {
  const guid = '030000005e0400008e02000010010000';
  const pads = [
    padInfo({ id: 4, guid, name: 'Pad' }),
    padInfo({ id: 9, guid: '0500000000000000000000000000abcd', name: 'Other' }),
    padInfo({ id: 6, guid, name: 'Pad' }),
  ];

  it('numbers controllers that share a GUID and names the second on', () => {
    expect(padOptions(pads, 'auto').map((o) => [o.value, o.label])).toEqual([
      ['auto', 'Automatic'],
      ['keyboard', 'Keyboard and mouse'],
      ['none', 'None'],
      [`pad:${guid}:1`, 'Pad'],
      ['pad:0500000000000000000000000000abcd:1', 'Other'],
      [`pad:${guid}:2`, 'Pad (2)'],
    ]);
    expect(numberPads(pads).map((e) => e.n)).toEqual([1, 1, 2]);
    expect(padValueOf(pads, 6)).toBe(`pad:${guid}:2`);
    expect(padValueOf(pads, 5)).toBeNull();
  });

  it.each([
    ['a controller not connected now', `pad:${guid}:3`, true],
    ['a value of no known form', 'pad:zz', true],
    ['the empty text', '', true],
    ['a connected controller', `pad:${guid}:2`, false],
    ['a fixed entry', 'none', false],
  ])('%s: kept as the last entry when nothing matches', (_name, current, added) => {
    const options = padOptions(pads, current);
    expect(options).toHaveLength(added ? 7 : 6);
    if (added) expect(options.at(-1)).toEqual({ value: current, label: 'A controller not connected now' });
  });

  it('without controllers offers the three fixed entries, and the stored controller', () => {
    expect(padOptions([], 'auto').map((o) => o.value)).toEqual(['auto', 'keyboard', 'none']);
    expect(optionsFor(setting('player2_device'), `pad:${guid}:1`, { system: null, pads: [] }).map((o) => o.label)).toEqual([
      'Automatic',
      'Keyboard and mouse',
      'None',
      'A controller not connected now',
    ]);
  });

  it('an unknown source offers nothing', () => {
    expect(optionsFor({ ...setting('gpu_index'), source: 'disks' }, '', { system: system('A'), pads })).toEqual([]);
  });
});

describe('changed mark', () => {
  const fov = setting('fov');
  it.each([
    ['absent from the map', {}, false],
    ['equal to the default', { fov: '100' }, false],
    ['another value', { fov: '120' }, true],
    ['the same number written otherwise', { fov: '100.0' }, true],
    ['the empty text against a non-empty default', { fov: '' }, true],
  ])('%s', (_name, map, changed) => {
    expect(isChanged(map, fov)).toBe(changed);
  });

  it('the empty text against the empty default is no change', () => {
    expect(isChanged({ gpu_index: '' }, setting('gpu_index'))).toBe(false);
  });
});

describe('visible rows and the hidden advanced count', () => {
  it.each([
    ['display', false, 12, 1],
    ['display', true, 13, 0],
    ['controls', false, 10, 1],
    ['controls', true, 11, 0],
    ['picture', false, 5, 0],
    ['performance', false, 11, 0],
    ['diagnostics', false, 2, 0],
    ['nowhere', false, 0, 0],
  ] as const)('%s with advanced %s: %s rows, %s hidden', (group, shown, rows, hidden) => {
    expect(visibleRows(catalog, group, shown)).toHaveLength(rows);
    expect(hiddenAdvanced(catalog, group, shown)).toBe(hidden);
  });

  it('keeps catalog order and shows a hidden row at its catalog position', () => {
    const keys = visibleRows(catalog, 'controls', true).map((s) => s.key);
    expect(keys.indexOf('rumble_curve')).toBe(keys.indexOf('rumble_strength') + 1);
    expect(visibleRows(catalog, 'controls', false).map((s) => s.key)).toEqual(keys.filter((k) => k !== 'rumble_curve'));
  });

  it('counts every hidden advanced row of a group', () => {
    const small: Catalog = {
      file: 'sorel.ini',
      groups: [{ id: 'g', label: 'G' }],
      settings: ['a', 'b', 'c'].map((key, i) => ({ key, group: 'g', kind: 'toggle', label: key, help: '', default: '0', advanced: i > 0 })),
    };
    expect(hiddenAdvanced(small, 'g', false)).toBe(2);
    expect(visibleRows(small, 'g', false).map((s) => s.key)).toEqual(['a']);
  });

  it('restores every key of the group, hidden ones included, in catalog order', () => {
    expect(groupKeys(catalog, 'display')).toEqual([
      'output_res', 'fullscreen', 'window_size', 'fps_limit', 'vk_present', 'render_scale', 'upscaler',
      'sharpness', 'aspect', 'fov', 'perf_overlay', 'gpu_index', 'device_profile',
    ]);
    expect(groupKeys(catalog, 'nowhere')).toEqual([]);
  });
});
