// The live view's polling of one controller. Only one pad_state call is ever under way: the next
// poll is scheduled 50 ms after the answer. The launcher serves pad_state on its main thread and may
// wait up to a second for its controller thread, so a fixed 50 ms beat would pile calls onto a
// stalled launcher and freeze its window.
import type { PadState } from './types';

export const padPollMs = 50;

export class PadPoller {
  readonly #read: (id: number) => Promise<PadState | null>;
  readonly #show: (state: PadState | null) => void;
  #id: number | null = null;
  /** Counts the pads followed; an answer asked for under an earlier count is not shown. */
  #round = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #asking = false;

  /** `read` asks for a pad's live input; `show` receives each answer, or null for rest. */
  constructor(read: (id: number) => Promise<PadState | null>, show: (state: PadState | null) => void) {
    this.#read = read;
    this.#show = show;
  }

  /**
   * Starts afresh on the pad `id` (null for none): the view goes to rest at once and the first poll
   * follows 50 ms later. An answer still under way for the pad followed before is dropped, and the
   * new pad is asked for only once it has come.
   */
  follow(id: number | null): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    this.#round += 1;
    this.#id = id;
    this.#show(null);
    this.#schedule();
  }

  /** Polls no more; an answer still under way is dropped. */
  stop(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    this.#round += 1;
    this.#id = null;
  }

  #schedule(): void {
    if (this.#id === null || this.#timer !== undefined) return;
    this.#timer = setTimeout(() => this.#poll(), padPollMs);
  }

  #poll(): void {
    this.#timer = undefined;
    // The answer under way schedules the next poll when it comes.
    if (this.#asking || this.#id === null) return;
    this.#asking = true;
    const round = this.#round;
    const done = (state: PadState | null): void => {
      this.#asking = false;
      if (round === this.#round) this.#show(state);
      this.#schedule();
    };
    this.#read(this.#id).then(
      (state) => done(state ?? null),
      () => done(null),
    );
  }
}
