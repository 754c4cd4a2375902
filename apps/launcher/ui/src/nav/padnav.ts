// The launcher's pad-nav events: one per change of a navigation input over all its pads.
import { HeldButtons } from './held';
import { navButtons, runPadButton, type NavActions, type NavButton } from './keyboard';

export interface PadNavEvent {
  button: NavButton;
  down: boolean;
}

/** The event, or null when the payload is not exactly a known button with a boolean state. */
export function readPadNav(payload: unknown): PadNavEvent | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const { button, down } = payload as Record<string, unknown>;
  if (typeof button !== 'string' || !(navButtons as readonly string[]).includes(button)) return null;
  if (typeof down !== 'boolean') return null;
  return { button: button as NavButton, down };
}

export type Listen = (callback: (payload: unknown) => void) => Promise<unknown>;

/**
 * Follows the launcher's pad-nav events with their own held state, repeating held directions on
 * every frame. `seen` is told of the first well-formed event, after which the browser poller
 * stands aside. Returns the function that stops the repeats.
 */
export function followPadNav(
  listen: Listen,
  actions: NavActions,
  seen: () => void,
  frame: (callback: () => void) => void = (callback) => void requestAnimationFrame(callback),
): () => void {
  const held = new HeldButtons((button) => runPadButton(button, actions));
  let running = true;
  const loop = (): void => {
    if (!running) return;
    held.tick();
    frame(loop);
  };
  frame(loop);
  void listen((payload) => {
    const event = readPadNav(payload);
    if (event === null) return;
    seen();
    held.set(event.button, event.down);
  }).catch(() => undefined);
  return () => {
    running = false;
  };
}
