import { describe, expect, it } from 'vitest';

import { cycleShown, cycleStep, segmentedStep, sliderFill, sliderReadout, type Option } from './logic';

const abc: Option[] = [
  { value: 'a', label: 'A' },
  { value: 'b', label: 'B' },
  { value: 'c', label: 'C' },
];

describe('segmentedStep', () => {
  it.each([
    ['b', 'ArrowLeft', 'a'],
    ['b', 'ArrowRight', 'c'],
    ['a', 'ArrowLeft', null],
    ['c', 'ArrowRight', null],
    ['zzz', 'ArrowRight', 'a'],
    ['zzz', 'ArrowLeft', null],
  ] as const)('from %s, %s gives %s', (value, key, expected) => {
    expect(segmentedStep(abc, value, key)).toBe(expected);
  });

  it('does nothing without options', () => {
    expect(segmentedStep([], 'a', 'ArrowRight')).toBeNull();
  });
});

describe('cycleStep', () => {
  it.each([
    ['a', -1, 'c'],
    ['c', 1, 'a'],
    ['b', 1, 'c'],
    ['zzz', 1, 'b'],
    ['zzz', -1, 'c'],
  ] as const)('from %s, a step of %i gives %s', (value, step, expected) => {
    expect(cycleStep(abc, value, step)).toBe(expected);
  });

  it('reports the one option again, and nothing without options', () => {
    expect(cycleStep([{ value: 'x', label: 'X' }], 'x', 1)).toBe('x');
    expect(cycleStep([], 'x', 1)).toBeNull();
  });

  it('shows the label of the value, else the value itself', () => {
    expect(cycleShown(abc, 'b')).toBe('B');
    expect(cycleShown(abc, '7')).toBe('7');
  });
});

describe('slider readout and fill', () => {
  it.each([
    [80, '%.0f', '%', '80 %'],
    [1, '%.2f', undefined, '1.00'],
    [-5, '%.0f', undefined, '-5'],
    [0.6, '%.2f', undefined, '0.60'],
    [1, '%.1f', undefined, '1.0'],
    [2.5, '%g', undefined, '3'],
    [2.4, undefined, 'x', '2 x'],
    [1.05, '%.10f', undefined, '1'],
  ])('%d with %s and unit %s reads %s', (value, format, unit, expected) => {
    expect(sliderReadout(value, format, unit)).toBe(expected);
  });

  it('fills in proportion to the range and stays on the track', () => {
    expect(sliderFill(0.9, 0.8, 1.2)).toBeCloseTo(25);
    expect(sliderFill(-30, -30, 30)).toBe(0);
    expect(sliderFill(500, 0, 300)).toBe(100);
    expect(sliderFill(5, 5, 5)).toBe(0);
  });
});
