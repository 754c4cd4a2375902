// Page-side event subscriptions. The page allocates a handler id per subscription and registers
// it with "plugin:event|listen"; the native side then calls the bridge's deliver(id, payload).
import { bridge } from './bridge';
import { invoke } from './invoke';

export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

const handlers = new Map<number, (payload: unknown) => void>();
let lastHandlerId = 0;

function deliver(handlerId: number, payload: unknown): void {
  const handler = handlers.get(handlerId);
  if (handler === undefined) return;
  // A failing page handler must not throw back into the native side's script call, nor stop the
  // events that follow.
  try {
    handler(payload);
  } catch (error) {
    console.error(error);
  }
}

function installDeliver(): void {
  const b = bridge();
  if (b.deliver !== deliver) b.deliver = deliver;
}

/**
 * Subscribes `handler` to the named event for any target. Resolves with the operation that ends
 * the subscription; rejects with the framework's text when the listen is refused.
 */
export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
): Promise<UnlistenFn> {
  installDeliver();
  const id = ++lastHandlerId;
  handlers.set(id, (payload) => handler({ event, id, payload: payload as T }));
  try {
    await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return async () => {
    handlers.delete(id);
    await invoke('plugin:event|unlisten', { event, handler: id });
  };
}
