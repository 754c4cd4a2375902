// Before the browser tests: find the page build (made by the project's build) and build the test
// harness page beside it into a temporary folder.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    distDir: string;
    harnessDir: string;
  }
}

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export default async function setup(project: TestProject): Promise<() => void> {
  const dist = resolve(process.env.LRK_UI_DIST_DIR ?? join(uiRoot, 'dist'));
  if (!existsSync(join(dist, 'index.html'))) {
    throw new Error(`no page build in ${dist}: build it first (npm run build, or the CMake target)`);
  }
  const harness = mkdtempSync(join(tmpdir(), 'lrk-harness-'));
  await build({
    configFile: false,
    root: join(uiRoot, 'tests/harness'),
    base: '/',
    logLevel: 'warn',
    plugins: [svelte({ configFile: join(uiRoot, 'svelte.config.js') })],
    build: { outDir: harness, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
  });
  project.provide('distDir', dist);
  project.provide('harnessDir', harness);
  return () => rmSync(harness, { recursive: true, force: true });
}
