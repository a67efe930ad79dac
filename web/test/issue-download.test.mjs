// Tools -> "Download the issue" in a real browser (Debian's chromium, driven by playwright-core):
// the page's zip must hold the files of the native `retrace --export`, the same names and the
// same bytes.
//
//   RETRACE_NATIVE_BUILD  native build tree with the retrace executable (default: build)
//   RETRACE_WEB_SITE      the built site (default: build-web)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LaunchChromium, Serve } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const nativeBuild = path.resolve(process.env.RETRACE_NATIVE_BUILD || path.join(root, 'build'));
const site = path.resolve(process.env.RETRACE_WEB_SITE || path.join(root, 'build-web'));
// The page makes the whole issue, its tunes played and encoded, in its worker: half a minute on a
// quiet machine, bounded well past that for a busy one.
const kArchiveMs = 600000;

let server;
let origin;
let browser;
let dir;

before(async () => {
  assert.ok(fs.existsSync(path.join(nativeBuild, 'retrace')), `no ${nativeBuild}/retrace`);
  ({ server, origin } = await Serve(site));
  browser = await LaunchChromium();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-issue-download-'));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// Every file under `top`, by its path from there, '/' between folders.
function Files(top) {
  const files = new Map();
  for (const entry of fs.readdirSync(top, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = path.join(entry.path ?? entry.parentPath, entry.name);
    files.set(path.relative(top, full).split(path.sep).join('/'), fs.readFileSync(full));
  }
  return files;
}

test('Download the issue gives the files of retrace --export in one zip, byte for byte',
     { timeout: kArchiveMs + 120000 }, async () => {
  const page = await browser.newPage({ acceptDownloads: true });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/`);
  await page.click('#tools-button');
  const download = page.waitForEvent('download', { timeout: kArchiveMs });
  await page.click('#download-issue');
  assert.equal(await page.getAttribute('#download-issue', 'aria-busy'), 'true');
  const archive = await download;
  assert.equal(archive.suggestedFilename(), 'retrace-1.zip');
  const zip = path.join(dir, 'retrace-1.zip');
  await archive.saveAs(zip);
  await page.waitForFunction(() => !document.getElementById('download-issue').hasAttribute('aria-busy'));
  assert.deepEqual(errors, []);

  // Unpacked by an independent reader, which checks every file's CRC.
  const unpacked = path.join(dir, 'zip');
  const unzip = spawnSync('python3', ['-m', 'zipfile', '-e', zip, unpacked], { encoding: 'utf8' });
  assert.equal(unzip.status, 0, unzip.stderr);
  const exported = path.join(dir, 'export');
  const run = spawnSync(path.join(nativeBuild, 'retrace'), ['--export', exported],
                        { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);

  const ours = Files(unpacked);
  const theirs = Files(exported);
  assert.deepEqual([...ours.keys()].sort(), [...theirs.keys()].sort());
  for (const [name, bytes] of theirs) {
    assert.ok(bytes.equals(ours.get(name)), `${name} differs from the native export's`);
  }
  await page.close();
});
