// Serves a page build on 127.0.0.1 the way the launcher window serves its embedded pages: the
// same path lookup with its fallbacks, the same content types, the policy header on HTML only.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, sep } from 'node:path';

import { policyFor } from './csp';

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};

export interface PageServer {
  url: string;
  policy: string;
  close(): Promise<void>;
}

function lookup(root: string, requestPath: string): string | null {
  let path = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  try {
    path = decodeURIComponent(path);
  } catch {
    return null;
  }
  path = path === '' ? 'index.html' : path.replace(/^\//, '');
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    const file = normalize(join(root, candidate));
    if (!file.startsWith(root + sep)) continue;
    if (existsSync(file) && statSync(file).isFile()) return file;
  }
  return null;
}

export async function servePages(root: string): Promise<PageServer> {
  const policy = policyFor(root);
  const server = createServer((request, response) => {
    const file = lookup(root, new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    if (file === null) {
      response.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = {
      'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    response.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    policy,
    // A browser that is still open keeps its connections alive, and close() alone would wait for
    // them until the hook times out; they are cut here since no page is served any more.
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
