// The browser tests' page: the real theme, controls, backend and store, with a window handle
// through which the tests drive the store and read it back.
import '../../src/theme/theme.css';

import { mount } from 'svelte';

import { backend, store } from '../../src/lib/app';
import { setLanguage, translate } from '../../src/lib/i18n/translate.svelte';
import { moveFocus } from '../../src/nav/focus';
import Harness from './Harness.svelte';

const harness = {
  store,
  backend,
  translate,
  setLanguage,
  moveFocus,
  /** A plain copy of the store's fields. */
  snapshot: () =>
    JSON.parse(
      JSON.stringify({
        page: store.page,
        launcher: store.launcher,
        system: store.system,
        settings: store.settings,
        pads: store.pads,
        hintPad: store.hintPad,
        toasts: store.toasts,
        prepare: store.prepare,
        game: store.game,
        update: store.update,
      }),
    ),
};

(window as unknown as { __harness: typeof harness }).__harness = harness;

mount(Harness, { target: document.getElementById('app')! });
