// Whether the page runs inside the launcher window: the native side injects its bridge global at
// document start, so its presence when this module loads decides once and for all.

/** The global that the launcher's window injects into its own pages. */
export interface LrkBridge {
  /** Sends one command; resolves with its decoded JSON answer, rejects with its failure text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Called by the native side for every event delivered to a subscription of this page. */
  deliver?: (handlerId: number, payload: unknown) => void;
}

declare global {
  interface Window {
    __LRK_BRIDGE__?: LrkBridge;
  }
}

/** False in preview mode (a plain browser): the pages then load no framework module at all. */
export const inLauncher: boolean =
  typeof window !== 'undefined' && window.__LRK_BRIDGE__ != null;
