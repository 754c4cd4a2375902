// Held buttons of one input source: a press runs at once, a held direction repeats.

const directions: ReadonlySet<string> = new Set(['up', 'down', 'left', 'right']);

export class HeldButtons {
  static readonly DELAY = 360;
  static readonly RATE = 110;

  /** Button name -> the time its next repeat counts from. */
  readonly held = new Map<string, number>();

  readonly #run: (button: string) => void;
  readonly #now: () => number;

  constructor(run: (button: string) => void, now: () => number = () => performance.now()) {
    this.#run = run;
    this.#now = now;
  }

  set(button: string, pressed: boolean, time: number = this.#now()): void {
    if (!pressed) {
      this.held.delete(button);
      return;
    }
    if (this.held.has(button)) return;
    this.held.set(button, time);
    this.#run(button);
  }

  tick(now: number = this.#now()): void {
    for (const [button, since] of this.held) {
      if (!directions.has(button) || now - since <= HeldButtons.DELAY) continue;
      this.held.set(button, now - HeldButtons.DELAY + HeldButtons.RATE);
      this.#run(button);
    }
  }
}
