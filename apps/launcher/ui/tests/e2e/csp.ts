// The content security policy that the launcher window sends with its pages: the configured
// directives, then script-src with 'self' and the SHA-256 of every script file of the build.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

/** Where the window receives command calls when its ipc: scheme cannot be used. */
export const ipcOrigin = 'http://ipc.localhost';

export const configuredPolicy =
  "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; " +
  `font-src 'self' data:; connect-src ipc: ${ipcOrigin}`;

function filesUnder(root: string): string[] {
  return readdirSync(root, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

/** "'sha256-<base64>'" of each .js file under `root`, in path order. */
export function scriptHashes(root: string): string[] {
  return filesUnder(root)
    .filter((file) => file.endsWith('.js'))
    .sort((a, b) => relative(root, a).localeCompare(relative(root, b)))
    .map((file) => `'sha256-${createHash('sha256').update(readFileSync(file)).digest('base64')}'`);
}

export function policyFor(root: string): string {
  return `${configuredPolicy}; script-src 'self' ${scriptHashes(root).join(' ')}`;
}
