// The hooks a page test file shares: one page server for the file, and a fresh browser page per
// test that is closed after it, opened at the address and behind the bridge the test asks for.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';

import { openApp, type AppOptions } from './app-page';
import type { OpenPage } from './browser';
import { servePages, type PageServer } from './server';

export function appSession(): (options: AppOptions) => Promise<Page> {
  let server: PageServer;
  let open: OpenPage | undefined;
  beforeAll(async () => {
    server = await servePages(inject('distDir'));
  });
  afterAll(() => server.close());
  afterEach(async () => {
    await open?.close();
    open = undefined;
  });
  return async (options) => {
    open = await openApp(server.url, options);
    return open.page;
  };
}
