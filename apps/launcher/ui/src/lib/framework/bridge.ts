// The one place that reads the bridge global. Only the framework modules import it, and they are
// loaded lazily, on first use, inside the launcher window only.
import type { LrkBridge } from './presence';

export function bridge(): LrkBridge {
  const found = window.__LRK_BRIDGE__;
  if (found == null) throw new Error('the launcher bridge is not present on this page');
  return found;
}

/**
 * Arguments cross the bridge as JSON text. Store objects are reactive proxies that a structured
 * clone refuses, so they are copied into plain JSON values before they leave the page.
 */
export function plainArgs(args: Record<string, unknown>): Record<string, unknown> {
  return JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
}
