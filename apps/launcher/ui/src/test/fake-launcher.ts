// A scripted launcher behind the real backend: commands answer from a table (a value, a
// rejection text, or a promise the test settles), every call is recorded, and the test pushes
// events to the subscriptions the page made.
import { Backend, type FrameworkLoaders } from '../lib/backend';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export class Rejection {
  constructor(readonly text: string) {}
}

export class FakeLauncher {
  readonly calls: Call[] = [];
  readonly #answers = new Map<string, Answer>();
  readonly #listeners = new Map<string, Set<(payload: unknown) => void>>();
  loaded: string[] = [];

  /** Scripts the answer of `cmd`; a `Rejection` makes the call fail with its text. */
  answer(cmd: string, answer: Answer): this {
    this.#answers.set(cmd, answer);
    return this;
  }

  /** Delivers one event payload to every subscription of `name`. */
  emit(name: string, payload: unknown): void {
    for (const listener of this.#listeners.get(name) ?? []) listener(payload);
  }

  subscribed(name: string): boolean {
    return (this.#listeners.get(name)?.size ?? 0) > 0;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  async #invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (!this.#answers.has(cmd)) return null;
    const scripted = this.#answers.get(cmd);
    const value = typeof scripted === 'function' ? scripted(args) : scripted;
    const settled = await value;
    if (settled instanceof Rejection) throw settled.text;
    return settled;
  }

  readonly framework: FrameworkLoaders = {
    invoke: async () => {
      this.loaded.push('invoke');
      return { invoke: <T>(cmd: string, args?: Record<string, unknown>) => this.#invoke(cmd, args) as Promise<T> };
    },
    event: async () => {
      this.loaded.push('event');
      return {
        listen: async <T>(event: string, handler: (record: { event: string; id: number; payload: T }) => void) => {
          const listener = (payload: unknown) => handler({ event, id: 0, payload: payload as T });
          const set = this.#listeners.get(event) ?? new Set();
          set.add(listener);
          this.#listeners.set(event, set);
          return async () => void set.delete(listener);
        },
      };
    },
    window: async () => {
      this.loaded.push('window');
      return {
        getCurrentWindow: () => ({
          label: 'main',
          minimize: async () => void this.calls.push({ cmd: 'window:minimize', args: {} }),
          toggleMaximize: async () => void this.calls.push({ cmd: 'window:toggle_maximize', args: {} }),
          close: async () => void this.calls.push({ cmd: 'window:close', args: {} }),
        }),
      };
    },
    dialog: async () => {
      this.loaded.push('dialog');
      return { open: async (options) => this.#invoke('dialog:open', { options }) as Promise<string | null> };
    },
  };

  backend(): Backend {
    return new Backend(null, this.framework);
  }
}

/** Lets every promise callback that is already due run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
