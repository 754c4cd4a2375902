import { describe, expect, it } from 'vitest';

import type { UpdateRecord } from './state/store.svelte';
import { updateStatus } from '../test/factories';
import { updateView, wholePercent } from './update-view';

function record(overrides: Partial<UpdateRecord> = {}): UpdateRecord {
  return { checking: false, installing: false, progress: 0, info: null, error: null, ...overrides };
}

const offered = updateStatus({ latest: 'v0.2.0', available: true });

describe('updateView state', () => {
  it.each<[string, Partial<UpdateRecord>, string, string]>([
    ['before any answer', {}, 'Compiler updates', 'Check GitHub for a new compiler version.'],
    ['while checking', { checking: true }, 'Compiler updates', 'Checking for updates…'],
    ['up to date', { info: updateStatus() }, 'Compiler updates', 'The compiler is up to date.'],
    ['without a release', { info: updateStatus({ latest: null }) }, 'Compiler updates', 'No release is available yet.'],
    ['with an empty tag', { info: updateStatus({ latest: '' }) }, 'Compiler updates', 'No release is available yet.'],
    ['offered', { info: offered }, 'Larkspur {version} is available', 'Update the compiler and engine bundle. Your game, settings and saves are kept.'],
    ['offered while checking again', { info: offered, checking: true }, 'Larkspur {version} is available', 'Update the compiler and engine bundle. Your game, settings and saves are kept.'],
    ['installing', { info: offered, installing: true }, 'Downloading update… {percent}%', 'The compiler will restart when the update is ready.'],
  ])('%s', (_name, update, heading, line) => {
    const view = updateView(record(update), false, false);
    expect([view.heading.text, view.line]).toEqual([heading, line]);
  });

  it('shows the release tag as given, and no version for an offer without a tag', () => {
    expect(updateView(record({ info: offered }), false, false).heading.values).toEqual({ version: 'v0.2.0' });
    const untagged = updateStatus({ latest: null, available: true });
    expect(updateView(record({ info: untagged }), false, false).heading.values).toEqual({ version: '' });
  });

  it('shows the download percentage of its progress', () => {
    const view = updateView(record({ installing: true, progress: 0.145 }), false, false);
    expect(view.heading.values).toEqual({ percent: 15 });
  });
});

describe('wholePercent', () => {
  it.each([
    [0, 0],
    [1, 100],
    [0.5, 50],
    [0.125, 13],
    [0.145, 15],
    [0.285, 29],
    [0.575, 58],
    [0.005, 1],
    [0.015, 2],
    [0.995, 100],
    [0.994, 99],
    [0.1449999999999999, 14],
    [0.28499999999999, 28],
    [0.0049999999999999, 0],
    [0.9949999999999999, 99],
    [0.0001, 0],
    [1e-7, 0],
    [5e-324, 0],
    [0.07, 7],
    [0.57, 57],
  ])('rounds the share %d to %d percent, halves upward on its decimal digits', (share, percent) => {
    expect(wholePercent(share)).toBe(percent);
  });
});

describe('updateView buttons, note and error', () => {
  it('offers the install only with an update, disabled while busy or installing', () => {
    expect(updateView(record({ info: updateStatus() }), false, false).install).toBeNull();
    expect(updateView(record({ info: offered }), false, false).install).toEqual({ disabled: false });
    expect(updateView(record({ info: offered }), true, false).install).toEqual({ disabled: true });
    expect(updateView(record({ info: offered, installing: true }), false, false).install).toEqual({ disabled: true });
  });

  it('notes a running build or game only while an update is offered', () => {
    expect(updateView(record({ info: offered }), true, false).busyNote).toBe(true);
    expect(updateView(record({ info: updateStatus() }), true, false).busyNote).toBe(false);
    expect(updateView(record({ info: offered }), false, false).busyNote).toBe(false);
  });

  it('has the check button in the full form only, disabled while checking or installing', () => {
    expect(updateView(record({ info: offered }), false, true).check).toBeNull();
    expect(updateView(record(), true, false).check).toEqual({ disabled: false });
    expect(updateView(record({ checking: true }), false, false).check).toEqual({ disabled: true });
    expect(updateView(record({ installing: true }), false, false).check).toEqual({ disabled: true });
  });

  it('shows an error line for a non-empty text only', () => {
    expect(updateView(record({ error: '' }), false, false).error).toBeNull();
    expect(updateView(record({ error: 'disk | full' }), false, false).error).toBe('disk | full');
  });
});
