// What the browser test and the figures share: the site served as a static host serves it, and
// Debian's chromium started headless through playwright-core (never a downloaded browser).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const kSiteFiles = new Map([
  ['index.html', 'text/html; charset=utf-8'],
  ['retrace.js', 'text/javascript'],
  ['retrace-audio.js', 'text/javascript'],
  ['retrace.wasm', 'application/wasm'],
  ['COPYING.adplug', 'text/plain; charset=utf-8'],
  ['issue-download.js', 'text/javascript'],
  ['issue-worker.js', 'text/javascript'],
  ['retrace-export.js', 'text/javascript'],
  ['retrace-export.wasm', 'application/wasm'],
  ['COPYING.zlib', 'text/plain; charset=utf-8'],
  ['COPYING.libpng', 'text/plain; charset=utf-8'],
  ['COPYING.flac', 'text/plain; charset=utf-8'],
  ['COPYING.nettle', 'text/plain; charset=utf-8'],
]);

export function FindOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// The site's files at the top of `site`, nothing else, on 127.0.0.1 at a free port.
export function Serve(site) {
  for (const file of kSiteFiles.keys()) {
    if (!fs.existsSync(path.join(site, file))) throw new Error(`${site}/${file} is missing: make web`);
  }
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const name = new URL(request.url, 'http://localhost').pathname.slice(1) || 'index.html';
      const type = kSiteFiles.get(name);
      if (!type) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      fs.createReadStream(path.join(site, name)).pipe(response);
    });
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

export async function LaunchChromium() {
  const executablePath = FindOnPath('chromium');
  if (!executablePath) throw new Error('chromium is not on PATH');
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}
