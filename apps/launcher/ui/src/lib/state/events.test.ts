import { describe, expect, it } from 'vitest';

import {
  applyPrepareEvent,
  hintPadFor,
  idlePrepare,
  readGameEvent,
  readPadList,
  readPrepareEvent,
  readSettingsMap,
  type PrepareRecord,
} from './events';
import { padInfo } from '../../test/factories';

function running(): PrepareRecord {
  return { ...idlePrepare(), running: true, stage: 3, fraction: 0.4, text: 'old', elapsed: 10, eta: 50 };
}

describe('applyPrepareEvent', () => {
  const cases: { name: string; event: unknown; expect: Partial<PrepareRecord>; done?: boolean }[] = [
    {
      name: 'progress with every field',
      event: { kind: 'progress', stage: 5, fraction: 0.6, text: 'Compiling', elapsed_s: 30, eta_s: 20 },
      expect: { running: true, stage: 5, fraction: 0.6, text: 'Compiling', elapsed: 30, eta: 20 },
    },
    {
      name: 'progress with stage 0, no text and no eta keeps stage and text, clears eta',
      event: { kind: 'progress', stage: 0, text: '', fraction: 0.5 },
      expect: { stage: 3, text: 'old', fraction: 0.5, eta: null, elapsed: 10 },
    },
    {
      name: 'progress whose fields have the wrong types counts them as absent',
      event: { kind: 'progress', stage: '6', fraction: null, text: 7, eta_s: 'soon' },
      expect: { stage: 3, fraction: 0.4, text: 'old', eta: null },
    },
    { name: 'error without text', event: { kind: 'error' }, expect: { running: false, result: 'error', error: null } },
    {
      name: 'error with text',
      event: { kind: 'error', text: 'The engine stopped (exit 2). Log: x' },
      expect: { result: 'error', error: 'The engine stopped (exit 2). Log: x' },
    },
    { name: 'cancelled', event: { kind: 'cancelled' }, expect: { running: false, result: 'cancelled' } },
    { name: 'done', event: { kind: 'done' }, expect: { running: false, fraction: 1, result: 'done' }, done: true },
    { name: 'unknown kind changes nothing', event: { kind: 'perf' }, expect: running() },
    { name: 'log without a line changes nothing', event: { kind: 'log', line: '' }, expect: { log: [] } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const record = running();
      const event = readPrepareEvent(c.event);
      expect(event).not.toBeNull();
      expect(applyPrepareEvent(record, event!)).toBe(c.done ?? false);
      expect(record).toMatchObject(c.expect);
    });
  }

  it('keeps the last 200 log lines, dropping the oldest', () => {
    const record = idlePrepare();
    for (let i = 1; i <= 201; i++) applyPrepareEvent(record, { kind: 'log', line: `line ${i}` });
    expect(record.log).toHaveLength(200);
    expect(record.log[0]).toBe('line 2');
    expect(record.log.at(-1)).toBe('line 201');
  });
});

describe('event payloads from outside', () => {
  it.each([null, 42, 'progress', [], { stage: 3 }, { kind: 5 }])('refuses %j as a build event', (payload) => {
    expect(readPrepareEvent(payload)).toBeNull();
  });

  it.each([null, 'exited', { code: 3 }])('refuses %j as a game event', (payload) => {
    expect(readGameEvent(payload)).toBeNull();
  });

  it('reads an exit code that is no number as null', () => {
    expect(readGameEvent({ kind: 'exited', code: '1' })).toEqual({ kind: 'exited', code: null });
    expect(readGameEvent({ kind: 'exited', code: -1073741819 })).toEqual({ kind: 'exited', code: -1073741819 });
  });

  it('accepts a pad list only when every entry is a well-formed pad', () => {
    expect(readPadList([padInfo(), padInfo({ id: 2, battery: 40, wired: null })])).toHaveLength(2);
    expect(readPadList([])).toEqual([]);
    for (const bad of [null, {}, 'pads', [padInfo(), { id: 2 }], [{ ...padInfo(), name: null }], [{ ...padInfo(), battery: '5' }]]) {
      expect(readPadList(bad), JSON.stringify(bad)).toBeNull();
    }
  });

  it('accepts a settings map only when every value is a text', () => {
    expect(readSettingsMap({})).toEqual({});
    expect(readSettingsMap({ fov: '120', gpu_index: '' })).toEqual({ fov: '120', gpu_index: '' });
    for (const bad of [null, 'fov', ['120'], { fov: 120 }, { fov: null }]) {
      expect(readSettingsMap(bad), JSON.stringify(bad)).toBeNull();
    }
  });
});

describe('hintPadFor', () => {
  it.each([
    ['standard', 'xbox'],
    ['unknown', 'xbox'],
    ['xbox360', 'xbox'],
    ['ps3', 'playstation'],
    ['ps5', 'playstation'],
    ['gamecube', 'nintendo'],
    ['switch_pro', 'nintendo'],
    ['joycon_pair', 'nintendo'],
  ])('%s gives %s', (type, family) => {
    expect(hintPadFor(type)).toBe(family);
  });
});
