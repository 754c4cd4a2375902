// The hooks a page test file shares: one page server for the file, and a fresh browser page per
// test that is closed after it, opened at the address and behind the bridge the test asks for.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';

import { openApp, type AppOptions } from './app-page';
import type { OpenPage } from './browser';
import { servePages, type PageServer } from './server';

export interface PageSession<T> {
  /** The file's page server, there once the file's first hook has run. */
  readonly server: PageServer;
  /** Opens the test's page through the file's opener; a page the test opened before is closed first. */
  open(options: T): Promise<Page>;
}

/** Serves `dir` for the file and opens each test's page with `opener`. */
export function pageSession<T>(
  dir: 'distDir' | 'harnessDir',
  opener: (serverUrl: string, options: T) => Promise<OpenPage>,
): PageSession<T> {
  let server: PageServer | undefined;
  let open: OpenPage | undefined;
  beforeAll(async () => {
    server = await servePages(inject(dir));
  });
  afterAll(() => server?.close());
  afterEach(async () => {
    await open?.close();
    open = undefined;
  });
  const started = (): PageServer => {
    if (server === undefined) throw new Error('the page server starts in the file’s first hook');
    return server;
  };
  return {
    get server() {
      return started();
    },
    async open(options) {
      await open?.close();
      open = await opener(started().url, options);
      return open.page;
    },
  };
}

export function appSession(): (options: AppOptions) => Promise<Page> {
  const session = pageSession('distDir', openApp);
  return (options) => session.open(options);
}
