import { describe, expect, it } from 'vitest';

import { idlePrepare } from '../../lib/state/events';
import { Store } from '../../lib/state/store.svelte';
import { launcherState } from '../../test/factories';
import { FakeLauncher, settle } from '../../test/fake-launcher';
import { SetupWizardState } from './wizard.svelte';

function setup(game: NonNullable<Parameters<typeof launcherState>[0]>['game'] = {}) {
  const launcher = new FakeLauncher();
  const store = new Store(launcher.backend(), { query: () => new URLSearchParams() });
  store.launcher = launcherState({ game });
  return { launcher, store };
}

describe('SetupWizardState', () => {
  it('starts from the recorded packages and folder', () => {
    const { launcher, store } = setup({
      nup: '/g/base.nup', update_nup: '/g/upd.nup', dlc_nup: null, output: '/g/out', status: 'incomplete',
    });
    const wizard = new SetupWizardState(store, launcher.backend());
    expect([wizard.step, wizard.gameFile, wizard.updateFile, wizard.dlcFile, wizard.folder]).toEqual([
      0, '/g/base.nup', '/g/upd.nup', null, '/g/out',
    ]);
    store.prepare = { ...idlePrepare(), running: true };
    expect(new SetupWizardState(store, launcher.backend()).step).toBe(4);
  });

  it('starts one build for a second press made before the first was answered', async () => {
    const { launcher, store } = setup({ status: 'none' });
    let answer: (value: unknown) => void = () => undefined;
    launcher.answer('set_game', () => new Promise((resolve) => (answer = resolve)));
    const wizard = new SetupWizardState(store, launcher.backend());
    wizard.step = 3;

    const first = wizard.startBuild();
    await settle();
    expect(wizard.canBuild).toBe(false);
    await wizard.startBuild();
    answer(launcherState());
    await first;

    expect(launcher.callsOf('set_game')).toHaveLength(1);
    expect(launcher.callsOf('start_prepare')).toHaveLength(1);
    expect(store.prepare).toMatchObject({ running: true, stage: 1, result: null, error: null });
    expect(wizard.step).toBe(4);
    expect(wizard.starting).toBe(false);
  });
});
