// The keyboard handler of the page and the gamepad buttons, which reach the same few actions.
import { moveFocus, type Direction } from './focus';

export interface NavActions {
  /** Goes back one level. */
  back(): void;
  /** Switches to the shown page `step` places further (+1 or -1). */
  tab(step: number): void;
  /** Starts the game, or goes where it can be started. */
  start(): void;
}

export type NavButton = 'up' | 'down' | 'left' | 'right' | 'a' | 'b' | 'lb' | 'rb' | 'start';

export const navButtons: readonly NavButton[] = ['up', 'down', 'left', 'right', 'a', 'b', 'lb', 'rb', 'start'];

const arrows: Readonly<Record<string, Direction>> = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
};

const keyOf: Readonly<Record<Direction, string>> = {
  up: 'ArrowUp',
  down: 'ArrowDown',
  left: 'ArrowLeft',
  right: 'ArrowRight',
};

const textInputTypes = new Set(['text', 'search', 'password', 'number', 'url', 'email']);

/** Left and right belong to text fields and to horizontal controls. */
function keepsSideways(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement && (textInputTypes.has(element.type) || element.type === 'range')) {
    return true;
  }
  return element.closest('[data-horizontal]') !== null;
}

/** Adds the page's one key handler; returns the function that removes it. */
export function installKeyboard(actions: NavActions, target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.defaultPrevented) return;
    const direction = arrows[event.key];
    if (direction !== undefined) {
      if ((direction === 'left' || direction === 'right') && keepsSideways(document.activeElement)) return;
      if (moveFocus(direction)) event.preventDefault();
      return;
    }
    switch (event.key) {
      case 'Escape':
        event.preventDefault();
        actions.back();
        return;
      case 'PageUp':
        event.preventDefault();
        actions.tab(-1);
        return;
      case 'PageDown':
        event.preventDefault();
        actions.tab(1);
        return;
      case 'F5':
        // The hints show F5 as the Start key. Its reload must never run inside the launcher, and
        // holding it starts the game once, not once per auto-repeat.
        event.preventDefault();
        if (!event.repeat) actions.start();
        return;
    }
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}

/** A key press as the keyboard would make it, at the focused element (or the body). */
export function sendKey(key: string): void {
  const at = document.activeElement ?? document.body;
  at.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}

/**
 * A slider takes no action from a key event made by the page, so the pad steps it itself, with
 * the same input and change events a keyboard step gives.
 */
function stepRange(direction: Direction): boolean {
  const element = document.activeElement;
  if (!(element instanceof HTMLInputElement) || element.type !== 'range' || element.disabled) return false;
  if (direction !== 'left' && direction !== 'right') return false;
  const before = element.value;
  if (direction === 'right') element.stepUp();
  else element.stepDown();
  if (element.value !== before) {
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
  }
  return true;
}

const claimed = new Set<string>();

/**
 * While a page shows a pad's live input, the pad's own presses of these buttons are only shown
 * there and run nothing: the player tries them without leaving the page or starting the game.
 * The keyboard's keys for the same actions keep working. Returns the function that gives them
 * back.
 */
export function claimPadButtons(buttons: readonly NavButton[]): () => void {
  for (const button of buttons) claimed.add(button);
  return () => {
    for (const button of buttons) claimed.delete(button);
  };
}

/** Runs one press of a gamepad button. */
export function runPadButton(button: string, actions: NavActions): void {
  if (claimed.has(button)) return;
  switch (button) {
    case 'up':
    case 'down':
    case 'left':
    case 'right':
      if (!stepRange(button)) sendKey(keyOf[button]);
      return;
    case 'a': {
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused !== document.body) focused.click();
      else moveFocus('down');
      return;
    }
    case 'b':
      actions.back();
      return;
    case 'lb':
      actions.tab(-1);
      return;
    case 'rb':
      actions.tab(1);
      return;
    case 'start':
      actions.start();
      return;
  }
}
