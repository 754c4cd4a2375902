import { afterEach, describe, expect, it } from 'vitest';

import { padInfo } from '../test/factories';
import { setLanguage } from './i18n/translate.svelte';
import { padValueOf } from './pad-value';
import {
  axisValue,
  batteryLow,
  brandLabel,
  buttonCells,
  gyroValue,
  gyroWidth,
  isPressed,
  padChips,
  stickPoint,
  triggerHeight,
} from './pads';
import type { PadInfo, PadState } from './types';

afterEach(() => setLanguage('en'));

describe('brandLabel', () => {
  it.each<[PadInfo['type'], boolean, string]>([
    ['joycon_left', true, 'Nintendo Switch 2'],
    ['joycon_pair', false, 'Nintendo Switch'],
    ['switch_pro', false, 'Nintendo Switch'],
    ['switch_pro', true, 'Nintendo Switch 2'],
    ['xbox360', false, 'Xbox'],
    ['xboxone', true, 'Xbox'],
    ['ps3', false, 'PlayStation'],
    ['ps5', false, 'PlayStation'],
    ['gamecube', true, 'GameCube'],
    ['standard', false, 'Generic'],
    ['unknown', true, 'Generic'],
  ])('%s with gen2 %s is %s', (type, gen2, label) => {
    expect(brandLabel({ type, gen2 })).toBe(label);
  });

  it('translates only Generic', () => {
    setLanguage('it');
    expect(brandLabel({ type: 'unknown', gen2: false })).toBe('Generico');
    expect(brandLabel({ type: 'switch_pro', gen2: true })).toBe('Nintendo Switch 2');
  });
});

describe('padChips', () => {
  it('lists brand, connection and features in order, the light with its own Italian word', () => {
    const all = padInfo({ type: 'ps5', wired: false, has_gyro: true, has_rumble: true, has_trigger_rumble: true, has_led: true });
    expect(padChips(all)).toEqual(['PlayStation', 'Wireless', 'Motion', 'Rumble', 'Trigger rumble', 'Light']);
    setLanguage('it');
    expect(padChips(all)).toEqual(['PlayStation', 'Wireless', 'Movimento', 'Vibrazione', 'Vibrazione dei grilletti', 'Luce']);
  });

  it('shows the brand alone for a pad of unknown connection without features', () => {
    const bare = padInfo({ type: 'standard', wired: null, has_gyro: false, has_rumble: false, has_led: false });
    expect(padChips(bare)).toEqual(['Generic']);
    expect(padChips({ ...bare, wired: true })).toEqual(['Generic', 'Wired']);
  });
});

it('warns of a battery below 25 percent', () => {
  expect([0, 24, 25, 100].map(batteryLow)).toEqual([true, true, false, false]);
});

it('numbers two pads of one kind as 1 and 2 for the player setting', () => {
  const guid = '03008fe54c050000e60c000000016800';
  const pads = [padInfo({ id: 7, guid }), padInfo({ id: 3, guid: '0'.repeat(32) }), padInfo({ id: 9, guid })];
  expect(padValueOf(pads, 7)).toBe(`pad:${guid}:1`);
  expect(padValueOf(pads, 9)).toBe(`pad:${guid}:2`);
  expect(padValueOf(pads, 3)).toBe(`pad:${'0'.repeat(32)}:1`);
});

describe('drawing the live input', () => {
  it('puts the stick dot 8 % short of the edge at full deflection, unclamped beyond', () => {
    expect(stickPoint(0, 0)).toEqual({ left: 50, top: 50 });
    expect(stickPoint(0, -1)).toEqual({ left: 50, top: 8 });
    expect(stickPoint(1, 1)).toEqual({ left: 92, top: 92 });
    expect(stickPoint(-1.5, 0).left).toBeCloseTo(-13);
  });

  it('fills a trigger by its value and a motion bar at 40 % per unit up to full', () => {
    expect([0, 0.5, 1].map(triggerHeight)).toEqual([0, 50, 100]);
    expect([0, -1.25, 1.25, 2.5, -9].map(gyroWidth)).toEqual([0, 50, 50, 100, 100]);
  });

  it('reads missing, malformed or non-finite readings as rest', () => {
    const state = {
      buttons: { south: true, east: 'yes' },
      axes: { leftx: 0.25, lefty: 'x', rightx: null, right_trigger: Number.NaN },
      gyro: [1, 'a'],
      accel: null,
    } as unknown as PadState;
    expect(axisValue(state, 'leftx')).toBe(0.25);
    expect(['lefty', 'rightx', 'righty', 'right_trigger'].map((a) => axisValue(state, a as 'lefty'))).toEqual([0, 0, 0, 0]);
    expect([isPressed(state, 'south'), isPressed(state, 'east'), isPressed(state, 'north')]).toEqual([true, false, false]);
    expect([0, 1, 2].map((i) => gyroValue(state, i))).toEqual([1, 0, 0]);
    expect(axisValue(null, 'leftx')).toBe(0);
    expect(gyroValue({ ...state, gyro: null }, 0)).toBe(0);
    expect(isPressed({ buttons: null } as unknown as PadState, 'south')).toBe(false);
  });

  it('has the 16 button cells in display order, every button once', () => {
    expect(buttonCells.map((c) => c.text).join(' ')).toBe('A / ✕ B / ○ X / □ Y / △ L R − + L3 R3 ⌂ ◉ ↑ ↓ ← →');
    expect(new Set(buttonCells.map((c) => c.name)).size).toBe(16);
  });
});
