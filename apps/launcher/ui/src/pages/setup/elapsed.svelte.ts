// The build view's elapsed time, counted up once a second from the build's start while it runs.
// The engine reports only when it prints, and a stage may print nothing for minutes: a figure that
// stands still for that long reads as a launcher that hangs.

export class ElapsedCount {
  /** Seconds since the build started, as the view shows them. */
  seconds = $state(0);

  /** Milliseconds on a clock that never goes back; tests pass their own. */
  readonly #now: () => number;
  /** When the build started, on the page's clock; meaningful while `#running`. */
  #start = 0;
  #running = false;
  #timer: ReturnType<typeof setInterval> | null = null;

  constructor(now: () => number = () => performance.now()) {
    this.#now = now;
  }

  /** Follows the build record; call it with every change of its `running` or `elapsed`. */
  follow(running: boolean, elapsed: number): void {
    const now = this.#now();
    if (running) {
      // Each report names a start no earlier than the real one, since it took time to arrive:
      // the earliest seen is the closest, and keeps the count from ever going back.
      const start = now - elapsed * 1000;
      this.#start = this.#running ? Math.min(this.#start, start) : start;
      this.#running = true;
      this.#show(now);
      this.#timer ??= setInterval(() => this.#show(this.#now()), 1000);
      return;
    }
    // A build that ended keeps the time it ran; one that ended unseen shows its last report.
    if (this.#running) this.#show(now);
    else this.seconds = elapsed;
    this.#running = false;
    this.stop();
  }

  /** Stops counting; the view calls it when it goes away. */
  stop(): void {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }

  #show(now: number): void {
    this.seconds = (now - this.#start) / 1000;
  }
}
