// The page's one backend and one store, created once when the page script loads.
import { Backend } from './backend';
import { inLauncher } from './framework/presence';
import { Preview } from './preview';
import { Store } from './state/store.svelte';

export { inLauncher };

export const backend = new Backend(
  inLauncher ? null : new Preview(new URLSearchParams(window.location.search)),
);

export const store = new Store(backend);
