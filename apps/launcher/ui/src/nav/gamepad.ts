// Gamepad input read through the browser's own gamepad interface, once per display frame. It
// drives the page until the launcher's own pad-nav events take over.
import { HeldButtons } from './held';
import { navButtons, runPadButton, type NavActions, type NavButton } from './keyboard';

/** What the poller reads of a browser gamepad. */
export interface PadReading {
  connected: boolean;
  buttons: readonly ({ pressed: boolean } | undefined)[];
  axes: readonly (number | undefined)[];
}

const stick = 0.6;

/** The nine navigation inputs of a pad in the browser's standard mapping. */
export function readStandardPad(pad: PadReading): Record<NavButton, boolean> {
  const button = (i: number) => pad.buttons[i]?.pressed === true;
  const axis = (i: number) => pad.axes[i] ?? 0;
  return {
    up: button(12) || axis(1) < -stick,
    down: button(13) || axis(1) > stick,
    left: button(14) || axis(0) < -stick,
    right: button(15) || axis(0) > stick,
    a: button(0),
    b: button(1),
    lb: button(4),
    rb: button(5),
    start: button(9),
  };
}

export interface PollerHost {
  getGamepads(): readonly (PadReading | null)[] | undefined;
  hasFocus(): boolean;
  frame(callback: (time: number) => void): void;
}

const browserHost: PollerHost = {
  getGamepads: () => (typeof navigator.getGamepads === 'function' ? navigator.getGamepads() : undefined),
  hasFocus: () => document.hasFocus(),
  frame: (callback) => void requestAnimationFrame(callback),
};

/**
 * Starts reading the first connected pad on every frame while `enabled()` holds. Returns the
 * function that stops it.
 */
export function pollBrowserGamepad(
  actions: NavActions,
  enabled: () => boolean,
  host: PollerHost = browserHost,
): () => void {
  const held = new HeldButtons((button) => runPadButton(button, actions));
  let running = true;
  const onFrame = (time: number): void => {
    if (!running) return;
    host.frame(onFrame);
    if (!enabled()) return;
    const pad = Array.from(host.getGamepads() ?? []).find((p) => p != null && p.connected);
    if (pad == null || !host.hasFocus()) return;
    const pressed = readStandardPad(pad);
    for (const button of navButtons) held.set(button, pressed[button], time);
    held.tick(time);
  };
  host.frame(onFrame);
  return () => {
    running = false;
  };
}
