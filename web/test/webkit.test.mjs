// The page in a second browser engine: WebKit, as Debian's WebKitGTK has it (its MiniBrowser,
// driven through WebKitWebDriver by plain W3C WebDriver). The start screen, the sound reaching the
// worklet, keys, the text layer and the end, as the Chromium test sees them. Skipped, saying why,
// where the driver, the browser or a display is missing (scripts/web-test.sh gives it a virtual
// display where it has none).
//
//   RETRACE_WEB_SITE         the built site (default: build-web)
//   RETRACE_WEBKIT_BROWSER   the WebKitGTK browser to drive (default: the MiniBrowser found)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { FindOnPath, Serve } from './harness.mjs';
import { kKeys, WebDriver } from './webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.RETRACE_WEB_SITE || path.join(root, 'build-web'));
const kBrowsers = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                   '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                   '/usr/libexec/webkit2gtk-4.1/MiniBrowser'];

const driverPath = FindOnPath('WebKitWebDriver');
const browserPath = process.env.RETRACE_WEBKIT_BROWSER || kBrowsers.find((b) => fs.existsSync(b));
const missing = !driverPath ? 'WebKitWebDriver is not on PATH (Debian: webkit2gtk-driver)'
  : !browserPath ? 'no WebKitGTK MiniBrowser (Debian: libwebkit2gtk-4.1-0)'
  : !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY ? 'no display for WebKitGTK (xvfb-run gives one)'
  : null;
if (missing) console.log(`# the WebKit test is skipped: ${missing}`);

let server, origin, driver;

before(async () => {
  if (missing) return;
  ({ server, origin } = await Serve(site));
  driver = await WebDriver.Start(driverPath);
  await driver.NewSession({ 'webkitgtk:browserOptions': { binary: browserPath, args: ['--automation'] } });
  await driver.In('POST', '/window/rect', { width: 1024, height: 800 });
});

after(async () => {
  await driver?.Quit();
  server?.close();
});

// A page of the site; what it throws is kept from here on in window.errors.
async function Open(query) {
  await driver.Go(`${origin}/${query}`);
  await driver.Run(`window.errors = [];
    addEventListener('error', (e) => errors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));`);
}
const Errors = () => driver.Run('return window.errors.concat(retrace.error ? [retrace.error] : [])');

test('in WebKit the start screen holds the machine until a key, the sound reaches the worklet, ' +
     'and keys move the menu', { skip: missing ?? false, timeout: 60000 }, async () => {
  await Open('#menu');
  assert.ok(await driver.Displayed('#start'));
  assert.match(await driver.Text('#start'), /Press a key or click to start, with sound/);
  assert.deepEqual(await driver.Run('return [retrace.status, retrace.frames]'), ['waiting', 0]);
  await driver.Press(kKeys.Enter);
  await driver.WaitFor('return retrace.menu?.name === "Main" && retrace.menu.highlighted === 1',
                      'the main menu', 30000);
  assert.equal(await driver.Run('return retrace.audio.atFirstFrame'), 'running');
  await driver.Press(kKeys.Down);
  await driver.WaitFor('return retrace.menu?.highlighted === 2', 'the highlight on Articles');
  await driver.Press(kKeys.Enter);
  await driver.WaitFor('return retrace.menu?.name === "Articles"', 'the articles menu');
  // The menu's music went through the worklet, and it is not silent. The place is reached
  // unpaced, so a second of it may still be on its way.
  await driver.WaitFor('return retrace.audio.received > retrace.audio.contextRate',
                      'a second of sound through the worklet', 10000);
  const audio = await driver.Run('return retrace.audio');
  assert.equal(audio.state, 'running');
  assert.ok(audio.received > audio.contextRate, `the worklet took only ${audio.received} frames`);
  assert.ok(audio.maxRms > 0.005, `the sound is silent (RMS ${audio.maxRms})`);
  assert.deepEqual(await Errors(), []);
});

test('in WebKit the text layer holds the rows the machine shows, over the picture',
     { skip: missing ?? false, timeout: 120000 }, async () => {
  await Open(`?fast=1&keys=${encodeURIComponent('+0.5s PgDn\n+2s text article.txt\n')}#articles/1`);
  await driver.Click('#start');
  // Seconds on a quiet machine; a busy one (the whole test run beside it) has taken over 30.
  const text = await driver.WaitFor('return retrace.texts[0]?.text', 'the text action', 90000);
  assert.match(text, /Huffman/);
  const rows = text.split('\n').slice(0, -1);
  // The layer takes the text at its next animation frame.
  const layer = await driver.WaitFor(`const rows = [...document.querySelectorAll('#text-layer div')];
    return rows[0]?.textContent === ${JSON.stringify(rows[0])} && rows.map((r) => r.textContent);`,
                                     'the layer', 5000, 50);
  assert.deepEqual(layer.slice(0, rows.length), rows);
  const [canvas, first, second] = await driver.Run(`return [document.getElementById('screen'),
    ...document.querySelectorAll('#text-layer div')].slice(0, 3).map((e) => e.getBoundingClientRect().toJSON());`);
  assert.ok(Math.abs((second.y - first.y) - canvas.height / 25) < 0.5, JSON.stringify([canvas, first, second]));
  assert.ok(Math.abs(first.x - canvas.x) < 1, JSON.stringify([canvas, first]));
  assert.ok(Math.abs(first.width - canvas.width * [...rows[0]].length / 80) < 2,
            JSON.stringify([canvas, first, rows[0]]));
  assert.deepEqual(await Errors(), []);
});

test('in WebKit the Ctrl+Break tool ends the run with 255, and the end screen starts again',
     { skip: missing ?? false, timeout: 60000 }, async () => {
  await Open('');
  await driver.Click('#start');
  // The console's break handler is in once the intro picture waits for its key.
  await driver.WaitFor('return retrace.frames > 0', 'the first frame');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await driver.Click('#tools-button');
  await driver.Click('#break');
  await driver.WaitFor('return retrace.status === "ended"', 'the end');
  assert.equal(await driver.Run('return retrace.exitCode'), 255);
  assert.equal(await driver.Text('#message-text'), 'Thanks for reading. Start again?');
  await driver.Press(kKeys.Enter);
  await driver.WaitFor('return retrace.status === "running" && retrace.runs === 2', 'the second run');
  assert.deepEqual(await Errors(), []);
});
