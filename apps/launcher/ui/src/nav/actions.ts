// The three actions that keys and pad buttons reach beyond moving the focus.
import type { Backend } from '../lib/backend';
import { failureText, type Store } from '../lib/state/store.svelte';
import { shownPages } from '../shell/pages';
import { moveFocus } from './focus';
import type { NavActions } from './keyboard';

/** The page `step` places from `current` among `ids`, wrapping; an id not among them counts as -1. */
export function tabTarget(ids: readonly string[], current: string, step: number): string {
  const count = ids.length;
  const position = ids.indexOf(current);
  return ids[(position + step + count) % count]!;
}

export interface ActionHost {
  store: Store;
  backend: Pick<Backend, 'play'>;
  /** The main view, inside which `back` returns the focus to the rail. */
  main: () => HTMLElement | null;
  frame?: (callback: () => void) => void;
}

export function createActions(host: ActionHost): NavActions {
  const { store, backend } = host;
  const frame = host.frame ?? ((callback: () => void) => void requestAnimationFrame(callback));
  return {
    back() {
      const main = host.main();
      const focused = document.activeElement;
      if (main !== null && focused !== null && main.contains(focused)) {
        document.querySelector<HTMLElement>('.rail .item.active')?.focus();
      } else if (store.page !== 'home') {
        store.page = 'home';
      }
    },
    tab(step) {
      // From the rail the focus follows the page to its item: a move down from there would walk
      // the rail away from the page shown, and the next A would open another one.
      const onRail = document.activeElement?.closest('.rail') != null;
      store.page = tabTarget(
        shownPages(store.showAdvanced).map((p) => p.id),
        store.page,
        step,
      );
      // The new page is drawn by the next frame.
      frame(() => {
        if (onRail) document.querySelector<HTMLElement>('.rail .item.active')?.focus();
        else moveFocus('down');
      });
    },
    start() {
      const complete = store.launcher?.game?.status === 'complete';
      if (complete && !store.game.running) {
        backend.play().catch((error: unknown) => store.toast(failureText(error), 'err'));
      } else {
        store.page = complete ? 'home' : 'setup';
      }
    },
  };
}
