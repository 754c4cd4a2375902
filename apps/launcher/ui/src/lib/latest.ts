// Tickets for requests that a newer request of the same kind replaces: the answer of a replaced
// request is dropped instead of being shown as the current one.

export interface Ticket {
  /** True while no newer request of the same key has been issued. */
  isCurrent(): boolean;
}

export class Latest<K = string> {
  #issued = new Map<K, number>();

  /** Issues the newest ticket for `key`, replacing every earlier ticket of that key. */
  issue(key: K): Ticket {
    const serial = (this.#issued.get(key) ?? 0) + 1;
    this.#issued.set(key, serial);
    return { isCurrent: () => this.#issued.get(key) === serial };
  }
}
