// The magazine's web page in a real browser (Debian's chromium, driven by playwright-core), held
// against the headless host: the same key script must give the same frames, pixel for pixel, and
// real key events must move the program as they move it in the window.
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
import { kSiteFiles, LaunchChromium, Serve } from './harness.mjs';
import { DecodePng } from './png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const nativeBuild = path.resolve(process.env.RETRACE_NATIVE_BUILD || path.join(root, 'build'));
const site = path.resolve(process.env.RETRACE_WEB_SITE || path.join(root, 'build-web'));
const kPollMs = 200;
const kViewport = { width: 1024, height: 800 };

let server;
let origin;
let browser;

before(async () => {
  assert.ok(fs.existsSync(path.join(nativeBuild, 'retrace')), `no ${nativeBuild}/retrace`);
  ({ server, origin } = await Serve(site));
  browser = await LaunchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The headless host's run of a key script: its exit code, its shots by name, decoded, its texts
// by name and its trace, a frame an entry.
function RunNative(script, until = 120, args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-web-test-'));
  try {
    fs.writeFileSync(path.join(dir, 'keys.txt'), script);
    const run = spawnSync(path.join(nativeBuild, 'retrace'),
                          ['--headless', '--until', String(until), '--keys', 'keys.txt',
                           '--trace', 'trace.jsonl', ...args],
                          { cwd: dir, encoding: 'utf8' });
    const trace = fs.readFileSync(path.join(dir, 'trace.jsonl'), 'utf8').trim().split('\n')
      .map((line) => JSON.parse(line));
    const shots = new Map();
    for (const name of OutputNames(script, 'shot')) {
      shots.set(name, DecodePng(fs.readFileSync(path.join(dir, name))));
    }
    const texts = new Map();
    for (const name of OutputNames(script, 'text')) {
      texts.set(name, fs.readFileSync(path.join(dir, name), 'utf8'));
    }
    return { code: run.status, shots, texts, trace };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The virtual time, in microseconds, of the script's line that writes `name`.
function ActionTimeUs(script, name) {
  let seconds = 0;
  for (const line of script.split('\n')) {
    const m = line.match(/^\+([\d.]+)(s|ms)\s+(.*)$/);
    if (!m) continue;
    seconds += Number(m[1]) / (m[2] === 'ms' ? 1000 : 1);
    if (m[3].endsWith(` ${name}`)) return Math.round(seconds * 1e6);
  }
  return null;
}

function OutputNames(script, action) {
  return [...script.matchAll(new RegExp(`^\\+\\S+\\s+${action}\\s+(\\S+)\\s*$`, 'gm'))]
    .map((m) => m[1]);
}

// A page on its start screen; `errors` collects uncaught exceptions and console errors.
async function OpenPage(query = '', options = {}) {
  const page = options.context ? await options.context.newPage()
                               : await browser.newPage({ viewport: kViewport });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/${query}`);
  return { page, errors };
}

// Past the start screen, with a click.
async function OpenStarted(query = '', options = {}) {
  const opened = await OpenPage(query, options);
  await opened.page.click('#start');
  return opened;
}

async function Tool(page, id) {
  await page.click('#tools-button');
  await page.click(`#${id}`);
}

function DataUrlPng(url) {
  return DecodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// The canvas as the page shows it, as RGB.
async function Screen(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4) {
      rgb[j++] = rgba[i];
      rgb[j++] = rgba[i + 1];
      rgb[j++] = rgba[i + 2];
    }
    let binary = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      binary += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  });
  return { width, height, rgb: new Uint8Array(Buffer.from(base64, 'base64')) };
}

// Where two pictures differ: null when they are equal.
function Difference(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return `${actual.width}x${actual.height}, not ${expected.width}x${expected.height}`;
  }
  let count = 0, first = -1;
  for (let i = 0; i < expected.rgb.length; i += 3) {
    if (actual.rgb[i] !== expected.rgb[i] || actual.rgb[i + 1] !== expected.rgb[i + 1] ||
        actual.rgb[i + 2] !== expected.rgb[i + 2]) {
      if (first < 0) first = i / 3;
      ++count;
    }
  }
  if (!count) return null;
  return `${count} pixels differ, the first at (${first % expected.width}, ` +
         `${Math.floor(first / expected.width)})`;
}

async function WaitForScreen(page, expected, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let difference;
  do {
    difference = Difference(await Screen(page), expected);
    if (!difference) return;
    await page.waitForTimeout(kPollMs);
  } while (Date.now() < end);
  assert.fail(`the page never showed ${what}: ${difference}`);
}

async function WaitForStatus(page, status, timeoutMs) {
  await page.waitForFunction((s) => window.retrace?.status === s, status,
                             { timeout: timeoutMs, polling: kPollMs });
}

// A whole run: the intro, a section and an article read on, the juke box and a second tune, the
// closing picture and the end, with shots along the way and one after the end.
const kWholeRun = `# The intro picture, the melt, the editorial under the raster bars, the fades.
+1s shot 01-intro.png
+0.5s Enter
+2s Enter
+1s shot 02-editorial.png
+0s Enter
+3s shot 03-menu.png
+0.3s Down
+0.3s shot 04-articles-chosen.png
+0.2s Enter
+1.5s shot 05-articles-menu.png
+0.3s Enter
+1.5s shot 06-article.png
+0.3s PgDn
+0.5s shot 07-article-on.png
+0.3s Esc
+1.5s shot 08-articles-menu-again.png
+0.3s Esc
+3s shot 09-main-menu.png
+0.2s Enter
+2s shot 10-juke-box.png
+0.3s Down
+0.2s Enter
+2s shot 11-second-tune.png
+0.3s Esc
+3s shot 12-main-menu-again.png
+0.3s Esc
+2s shot 13-closing-picture.png
+0.5s Enter
+5s shot 14-after-the-end.png
`;

test('a whole run from a key script gives the headless host\'s shots, pixel for pixel',
     { timeout: 180000 }, async () => {
  const native = RunNative(kWholeRun);
  assert.equal(native.code, 1);
  const { page, errors } = await OpenStarted(`?keys=${encodeURIComponent(kWholeRun)}`);
  await WaitForStatus(page, 'ended', 150000);
  const result = await page.evaluate(() => ({ code: retrace.exitCode, shots: retrace.shots }));
  assert.equal(result.code, native.code);
  assert.deepEqual(result.shots.map((s) => s.name), [...native.shots.keys()]);
  for (const shot of result.shots) {
    const difference = Difference(DataUrlPng(shot.url), native.shots.get(shot.name));
    assert.equal(difference, null, `${shot.name}: ${difference}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// The same keys as the person below presses, each given once its screen has settled: the
// screens that wait for a key, as the headless host draws them.
const kSettledScreens = `+1.5s shot intro.png
+0s Enter
+3s Enter
+1.5s Enter
+4s shot menu.png
+0s Down
+1s shot down.png
+0s Enter
+2s shot articles.png
+0s Esc
+4s shot back.png
+0s Esc
+3s shot closing.png
+0s Enter
`;

let settled = null;
function SettledScreen(name) {
  settled ??= RunNative(kSettledScreens);
  assert.equal(settled.code, 1);
  return settled.shots.get(`${name}.png`);
}

test('real keys move the page as they move the window, with sound, to the end and again',
     { timeout: 120000 }, async () => {
  const screen = SettledScreen;
  const { page, errors } = await OpenPage();
  // The start screen holds the machine until a key: no frame, no sound before it.
  await page.waitForTimeout(1000);
  assert.ok(await page.isVisible('#start'));
  assert.match(await page.textContent('#start'), /Press a key or click to start, with sound/);
  assert.deepEqual(await page.evaluate(() => [retrace.status, retrace.frames]), ['waiting', 0]);
  await page.keyboard.press('Enter');
  await WaitForScreen(page, screen('intro'), 'the intro picture');
  assert.ok(!(await page.isVisible('#start')));
  // The sound ran before the first frame came: the intro tune is heard from its first note.
  assert.equal(await page.evaluate(() => retrace.audio.atFirstFrame), 'running');
  await page.keyboard.press('Enter');    // melts the picture; a black screen waits
  await page.waitForTimeout(3000);
  await page.keyboard.press('Enter');    // the editorial under the raster bars
  await page.waitForTimeout(1500);
  await page.keyboard.press('Enter');    // the fades, then the main menu on the logo page
  await WaitForScreen(page, screen('menu'), 'the main menu');
  await page.keyboard.press('ArrowDown');
  await WaitForScreen(page, screen('down'), 'the highlight on Articles');
  await page.keyboard.press('Enter');
  await WaitForScreen(page, screen('articles'), 'the articles menu');
  await page.keyboard.press('Escape');
  await WaitForScreen(page, screen('back'), 'the main menu again');
  await page.keyboard.press('Escape');
  await WaitForScreen(page, screen('closing'), 'the closing picture');

  // The first key started the sound: the intro tune and the menu's music went through the
  // worklet at the context's rate.
  const audio = await page.evaluate(() => retrace.audio);
  assert.equal(audio.state, 'running');
  assert.ok(audio.played > audio.contextRate * 2, `only ${audio.played} frames played`);
  assert.ok(audio.maxRms > 0.005, `the sound is silent (RMS ${audio.maxRms})`);

  await page.keyboard.press('Enter');    // the closing picture waits for this key
  await WaitForStatus(page, 'ended', 15000);
  assert.equal(await page.evaluate(() => retrace.exitCode), 1);
  assert.equal(await page.textContent('#message-text'), 'Thanks for reading. Start again?');
  assert.ok(await page.isVisible('#again'));

  // Start again: a new run from the intro picture.
  await page.click('#again');
  await WaitForScreen(page, screen('intro'), 'the intro picture of the second run');
  assert.equal(await page.evaluate(() => retrace.status), 'running');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on a touch screen the on-screen keys work the menu', { timeout: 60000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 844, height: 390 },
                                             hasTouch: true, isMobile: true });
  const { page, errors } = await OpenPage(`?keys=${encodeURIComponent('+1s Enter\n+2s Enter\n+1s Enter\n')}`,
                                          { context });
  await page.tap('#start');
  assert.ok(await page.isVisible('#touch-keys'));
  await WaitForScreen(page, SettledScreen('menu'), 'the main menu');
  await page.tap('#touch-keys button[data-key="Down"]');
  await WaitForScreen(page, SettledScreen('down'), 'the highlight on Articles');
  await page.tap('#touch-keys button[data-key="Enter"]');
  await WaitForScreen(page, SettledScreen('articles'), 'the articles menu');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Ctrl+Break button ends the program with 255', { timeout: 60000 }, async () => {
  const { page, errors } = await OpenStarted();
  // The console installs its break handler once it has calibrated its delay loop, about two
  // timer ticks into the run (the page's clock follows wall time); a break before that is only a
  // keystroke of 0000h. By a second in, the intro picture waits for its key.
  await page.waitForFunction(() => window.retrace?.frames > 0, null, { timeout: 15000 });
  await page.waitForTimeout(1000);
  await Tool(page, 'break');
  await WaitForStatus(page, 'ended', 15000);
  assert.equal(await page.evaluate(() => retrace.exitCode), 255);
  assert.equal(await page.textContent('#message-text'), 'Thanks for reading. Start again?');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a broken key script is refused with its line before anything runs, then the page starts ' +
     'without it and plays one picked from the tools', { timeout: 60000 }, async () => {
  const { page, errors } = await OpenStarted(`?keys=${encodeURIComponent('+1s Enter\n+1s Frobnicate\n')}`);
  await WaitForStatus(page, 'failed', 15000);
  const state = await page.evaluate(() => ({ error: retrace.error, frames: retrace.frames }));
  assert.match(state.error, /line 2/);
  assert.equal(state.frames, 0);
  assert.match(await page.textContent('#message-text'), /line 2/);
  assert.equal(await page.textContent('#again'), 'Start without the key script');
  await page.click('#again');
  await WaitForScreen(page, SettledScreen('intro'), 'the intro picture');
  assert.equal(await page.evaluate(() => retrace.status), 'running');
  // A script picked with the tools ends the run in progress and plays in the next one.
  const chooser = page.waitForEvent('filechooser');
  await Tool(page, 'script');
  await (await chooser).setFiles({ name: 'picked.txt', mimeType: 'text/plain',
                                   buffer: Buffer.from('+0.5s shot picked.png\n') });
  await page.waitForFunction(() => retrace.shots.length === 1, null, { timeout: 15000, polling: 100 });
  assert.deepEqual(await page.evaluate(() => [retrace.runs, retrace.status, retrace.shots[0].name]),
                   [3, 'running', 'picked.png']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the address names the place to start at, a new one moves there, and an unknown one is ' +
     'refused with the places', { timeout: 90000 }, async () => {
  const script = '+0 text top.txt\n';
  const at = (place) => RunNative(script, 60, ['--open', place]).texts.get('top.txt');
  const { page, errors } = await OpenStarted(`?fast=1&keys=${encodeURIComponent(script)}` +
                                             '#interviews/3:40');
  // The text of the given run.
  const shown = (run) => page.waitForFunction((r) => retrace.runs === r && retrace.texts.length === 1,
                                              run, { timeout: 30000, polling: 100 })
    .then(() => page.evaluate(() => retrace.texts[0].text));
  assert.equal(await shown(1), at('interviews/3:40'));
  await page.evaluate(() => { location.hash = 'jukebox/2'; });
  assert.equal(await shown(2), at('jukebox/2'));
  await page.evaluate(() => { location.hash = 'interviews/9'; });
  await WaitForStatus(page, 'failed', 30000);
  assert.match(await page.textContent('#message-text'), /unknown place 'interviews\/9'.*jukebox\/5/);
  // Again: the front door, without the place or the script.
  await page.click('#again');
  await WaitForScreen(page, SettledScreen('intro'), 'the intro picture');
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a text asked of a graphics screen stops the run and says why', { timeout: 30000 },
     async () => {
  const { page } = await OpenStarted(`?keys=${encodeURIComponent('+0.5s text intro.txt\n')}`);
  await WaitForStatus(page, 'failed', 15000);
  assert.equal(await page.evaluate(() => retrace.exitCode), 2);
  assert.match(await page.textContent('#message-text'), /intro\.txt: the screen is not in a text mode/);
  assert.equal(await page.textContent('#again'), 'Start without the key script');
  await page.close();
});

// A link typed or cut short: its fragment's escapes broken, it is still refused as a place.
test('a fragment that is no escaped text is refused as a place', { timeout: 30000 }, async () => {
  const { page, errors } = await OpenStarted('#interviews/3%E0');
  await WaitForStatus(page, 'failed', 15000);
  assert.match(await page.textContent('#message-text'), /unknown place 'interviews\/3%E0'/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('what the page cannot honour in ?args= is refused with a message', { timeout: 30000 },
     async () => {
  for (const [args, refused] of [['--video%20run.mkv', /--video needs --headless/],
                                 ['--headless%20--video%20run.mkv', /--video is not for the page/],
                                 ['--help', /--help is not for the page/],
                                 ['--asset%20LogoPage', /--asset is not for the page/],
                                 ['--volume%2050', /--volume is not for the page/],
                                 ['--resume', /--resume is not for the page/]]) {
    const { page, errors } = await OpenStarted(`?args=${args}`);
    await WaitForStatus(page, 'failed', 15000);
    assert.match(await page.textContent('#message-text'), refused);
    assert.equal(await page.evaluate(() => retrace.frames), 0);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// Served from anywhere, the folder is the site alone, and the page lets in nothing but its own
// scripts, the wasm and the worklet (every other test runs under the same policy and would log
// what it refused as an error).
test('the site\'s folder holds the site alone, and the page a policy that lets in only its own',
     { timeout: 30000 }, async () => {
  assert.deepEqual(fs.readdirSync(site).sort(), [...kSiteFiles.keys()].sort());
  const { page } = await OpenPage();
  const policy = await page.evaluate(() =>
    document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content);
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'/);
  assert.match(policy, /style-src 'sha256-[A-Za-z0-9+/]+=*'/);
  // Another origin's script is refused.
  const violation = page.waitForEvent('console', (m) => /Content Security Policy/.test(m.text()));
  await page.evaluate(() => {
    const script = document.createElement('script');
    script.src = 'http://192.0.2.1/x.js';
    document.head.append(script);
  });
  await violation;
  await page.close();
});

// Where the text layer's rows lie against the canvas: each as tall as a text row of the picture,
// each cell an 80th of its width, the top row pushed up by the row scan. The canvas's box.
async function LayerOverCanvas(page, firstRow, rowscan) {
  const boxes = await page.evaluate(() => [document.getElementById('screen'),
    ...document.querySelectorAll('#text-layer div')].map((e) => e.getBoundingClientRect().toJSON()));
  const [canvas, first, second] = boxes;
  const where = JSON.stringify([canvas, first, second, rowscan]);
  assert.ok(Math.abs((second.y - first.y) - canvas.height / 25) < 0.5, where);
  assert.ok(Math.abs(first.x - canvas.x) < 1, where);
  assert.ok(Math.abs(first.width - canvas.width * [...firstRow].length / 80) < 2, where);
  assert.ok(Math.abs(first.y - (canvas.y - (rowscan % 16) * canvas.height / 400)) < 0.5, where);
  return canvas;
}

// The first article read on by Page Down, its reader at rest with the row scan between rows.
const kArticle = `+1s Enter
+2s Enter
+1s Enter
+3s Down
+0.3s Enter
+1.5s Enter
+0.5s PgDn
+2s text article.txt
`;

test('the text layer over the picture holds the headless host\'s text rows, to be found, ' +
     'selected and copied', { timeout: 60000 }, async () => {
  const native = RunNative(kArticle, 12);
  const expected = native.texts.get('article.txt').split('\n').slice(0, -1);
  assert.ok(expected.some((row) => row.includes('Huffman')), expected.join('\n'));
  const context = await browser.newContext({ viewport: kViewport });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const { page, errors } = await OpenStarted(`?fast=1&keys=${encodeURIComponent(kArticle)}`,
                                             { context });
  await page.waitForFunction(() => retrace.texts.length === 1, null, { timeout: 30000, polling: 100 });
  // The layer takes the text at the next animation frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const shown = await page.evaluate(() => ({
    script: retrace.texts[0].text,
    layer: [...document.querySelectorAll('#text-layer div')].map((row) => row.textContent),
  }));
  assert.equal(shown.script, native.texts.get('article.txt'));
  assert.deepEqual(shown.layer.slice(0, expected.length), expected);
  assert.ok(shown.layer.slice(expected.length).every((row) => row === ''));

  // The reader's row scan (the native trace's) pushes the top row up by as many scan lines.
  const textAt = ActionTimeUs(kArticle, 'article.txt');
  const rowscan = native.trace.findLast((f) => f.t_us < textAt)?.rowscan;
  assert.ok(rowscan % 16 > 0, `the reader rests on a whole row (row scan ${rowscan})`);
  const canvas = await LayerOverCanvas(page, expected[0], rowscan);

  // The browser's find sees the article's words.
  assert.equal(await page.evaluate(() => window.find('Huffman-packed')), true);
  assert.equal(await page.evaluate(() => window.find('no such word in the article')), false);

  // A triple click on what the picture shows of the first row selects it; Ctrl+C copies it.
  const row = await page.locator('#text-layer div').first().boundingBox();
  const top = Math.max(row.y, canvas.y);
  await page.mouse.click(row.x + row.width / 2, (top + row.y + row.height) / 2, { clickCount: 3 });
  await page.keyboard.press('Control+c');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied.replace(/\n$/, ''), expected[0]);
  // The whole article, first line to last, wherever the reader is.
  const whole = await page.evaluate(() => retrace.wholeText);
  assert.match(whole, /Fax Tricks/);
  assert.match(whole, /And never fax anyone a page of solid black/);
  assert.ok(await page.evaluate(() => retrace.announcements) >= 3);
  // At another size, narrower than 4:3, the layer follows the picture.
  await page.setViewportSize({ width: 640, height: 900 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const narrow = await LayerOverCanvas(page, expected[0], rowscan);
  assert.ok(narrow.width < canvas.width * 0.7, JSON.stringify([narrow, canvas]));
  assert.deepEqual(errors, []);
  await context.close();
});

test('the tools menu works from the keyboard without touching the magazine, and records the ' +
     'canvas and its sound as a WebM', { timeout: 60000 }, async () => {
  const { page, errors } = await OpenStarted();
  await WaitForScreen(page, SettledScreen('intro'), 'the intro picture');
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  const menuOpen = () => page.isVisible('#tools-menu');

  // Tab reaches the tools, Enter opens them on their first item, the arrows go round, Esc closes
  // them and gives the page its keys back: none of these keys was the magazine's.
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'tools-button');
  await page.keyboard.press('Enter');
  assert.ok(await menuOpen());
  assert.equal(await focused(), 'fullscreen');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'script');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'screenshot');
  await page.keyboard.press('Escape');
  assert.ok(!(await menuOpen()));
  assert.equal(await focused(), 'text-layer');
  assert.equal(await page.evaluate(() => retrace.keys), 0);
  // A click opens them, a click outside closes them.
  await page.click('#tools-button');
  assert.ok(await menuOpen());
  await page.mouse.click(300, 300);
  assert.ok(!(await menuOpen()));

  // Record video, chosen from the keyboard: a red mark counts the time while it records.
  await page.keyboard.press('Tab');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'record');
  await page.keyboard.press('Enter');
  assert.ok(!(await menuOpen()));
  await page.waitForSelector('#recording', { state: 'visible', timeout: 5000 });
  assert.equal(await page.textContent('#record'), 'Stop recording');
  await page.waitForFunction(() => document.getElementById('recording').textContent.includes('REC 0:02'),
                             null, { timeout: 5000, polling: kPollMs });
  assert.equal(await page.evaluate(() => retrace.keys), 0);
  const saved = page.waitForEvent('download');
  await page.click('#recording');
  const download = await saved;
  assert.match(download.suggestedFilename(), /^retrace-\d{8}-\d{6}\.webm$/);
  const bytes = fs.readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3]);  // an EBML file
  const text = bytes.toString('latin1');
  assert.ok(text.includes('webm'), 'the EBML document is no WebM');
  assert.ok(/V_VP[89]/.test(text), 'no VP8 or VP9 video track');
  assert.ok(text.includes('A_OPUS'), 'no Opus sound track');
  assert.ok(bytes.length > 10000, `only ${bytes.length} bytes`);
  assert.ok(!(await page.isVisible('#recording')));
  assert.equal(await page.textContent('#record'), 'Record video');
  assert.equal(await page.evaluate(() => retrace.recordings), 1);

  // The keys are the magazine's again.
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => retrace.keys), 2);
  assert.deepEqual(errors, []);
  await page.close();
});

// The canvas's box in CSS pixels and its size on the screen in device pixels.
async function CanvasBox(page) {
  return page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height,
             deviceWidth: Math.round(r.width * devicePixelRatio),
             deviceHeight: Math.round(r.height * devicePixelRatio) };
  });
}

// The canvas's box once the page has laid it out for a new viewport: the page sizes the picture
// after the browser's own layout, so a box read at once may have the new width and the old height.
async function ResizedCanvasBox(page, viewport) {
  await page.setViewportSize(viewport);
  await page.waitForFunction(async () => {
    const size = () => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [Math.round(r.width * devicePixelRatio), Math.round(r.height * devicePixelRatio)];
    };
    const [w, h] = size();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const [w2, h2] = size();
    return w === w2 && h === h2 && Math.abs(w * 3 - h * 4) <= 8;
  }, null, { timeout: 5000, polling: kPollMs });
  return CanvasBox(page);
}

// The headless host's shot in the monitor's look at a size, `script` played from `place`.
function LookShot(width, height, script = '+1.5s shot look.png\n', place = []) {
  const native = RunNative(script, 8, [...place, '--look', 'vga-monitor', '--shot-size',
                                       `${width}x${height}`]);
  return native.shots.get('look.png');
}

test('the monitor\'s look is the headless host\'s at the canvas\'s size on the screen, pixel for ' +
     'pixel, from ?args=, F9 and the Tools entry, at any size and in both modes',
     { timeout: 120000 }, async () => {
  const { page, errors } = await OpenStarted('?args=--look%20vga-monitor');
  const sharp = await CanvasBox(page);
  await WaitForScreen(page, LookShot(sharp.deviceWidth, sharp.deviceHeight),
                      'the intro picture in the look');
  assert.equal(await page.textContent('#look'), 'Sharp pixels');
  // The canvas's box is the same in either look: the text layer and the finger, which map on
  // it, meet the picture where they did.
  assert.deepEqual(await CanvasBox(page), sharp);
  // F9 is the page's, as it is the window's: the magazine never hears of it.
  await page.keyboard.press('F9');
  await WaitForScreen(page, SettledScreen('intro'), 'the intro picture with sharp pixels');
  assert.equal(await page.textContent('#look'), 'Monitor look');
  assert.equal(await page.evaluate(() => retrace.keys), 0);
  // At another size, from the Tools menu: drawn again whole at the new size.
  await ResizedCanvasBox(page, { width: 700, height: 620 });
  await Tool(page, 'look');
  const smaller = await CanvasBox(page);
  assert.ok(smaller.deviceWidth < sharp.deviceWidth, JSON.stringify([smaller, sharp]));
  await WaitForScreen(page, LookShot(smaller.deviceWidth, smaller.deviceHeight),
                      'the intro picture in the look at the smaller size');
  assert.deepEqual(errors, []);
  await page.close();

  // The text mode at a device pixel ratio of 1.5: the canvas has the box's device pixels.
  const context = await browser.newContext({ viewport: kViewport, deviceScaleFactor: 1.5 });
  const menu = await OpenStarted('?args=--look%20vga-monitor#menu', { context });
  const box = await CanvasBox(menu.page);
  await WaitForScreen(menu.page, LookShot(box.deviceWidth, box.deviceHeight,
                                          '+3s shot look.png\n', ['--open', 'menu']),
                      'the main menu in the look at 1.5 device pixels a CSS pixel');
  assert.deepEqual(menu.errors, []);
  await context.close();
});

// Paused, the machine stands but the picture follows the person: a new look or a new size is
// drawn from the held frame at once, not at the next frame after the run resumes.
test('paused, the held picture is drawn again at once for F9, a new size and the Tools entry',
     { timeout: 90000 }, async () => {
  const { page, errors } = await OpenStarted();
  await WaitForScreen(page, SettledScreen('intro'), 'the intro picture');
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => retrace.paused, null, { timeout: 5000, polling: kPollMs });
  const large = await CanvasBox(page);
  await page.keyboard.press('F9');
  await WaitForScreen(page, LookShot(large.deviceWidth, large.deviceHeight),
                      'the held intro picture in the look');
  const small = await ResizedCanvasBox(page, { width: 700, height: 620 });
  assert.ok(small.deviceWidth < large.deviceWidth, JSON.stringify([small, large]));
  await WaitForScreen(page, LookShot(small.deviceWidth, small.deviceHeight),
                      'the held intro picture in the look at the smaller size');
  await Tool(page, 'look');
  await WaitForScreen(page, SettledScreen('intro'), 'the held intro picture with sharp pixels');
  assert.deepEqual(await page.evaluate(() => [retrace.paused, retrace.keys]), [true, 0]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the address #articles/2 opens that article, as the headless host shows it',
     { timeout: 60000 }, async () => {
  const script = '+0 text top.txt\n';
  const native = RunNative(script, 60, ['--open', 'articles/2']).texts.get('top.txt');
  assert.match(native, /MP3/);
  const { page, errors } = await OpenStarted(`?keys=${encodeURIComponent(script)}#articles/2`);
  await page.waitForFunction(() => retrace.texts.length === 1, null, { timeout: 30000, polling: 100 });
  assert.equal(await page.evaluate(() => retrace.texts[0].text), native);
  // The layer shows the same rows.
  const rows = native.split('\n').slice(0, -1);
  await page.waitForFunction((first) => document.querySelector('#text-layer div')?.textContent === first,
                             rows[0], { timeout: 5000, polling: 100 });
  assert.deepEqual(errors, []);
  await page.close();
});

// A phone held upright, its pixel ratio fractional, with a touch screen.
const kPhone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2.625, hasTouch: true,
                 isMobile: true };

// A finger put down at (x, y0), moved to y1 in `ms` over `steps` moves and lifted there, through
// the browser's own touch input. The events carry the gesture's own times, whenever they arrive.
async function Swipe(page, cdp, x, y0, y1, ms, steps) {
  const start = Date.now() / 1000;
  const touch = (type, i, y) => cdp.send('Input.dispatchTouchEvent', {
    type, timestamp: start + ms * i / steps / 1000, touchPoints: y === null ? [] : [{ x, y }] });
  await touch('touchStart', 0, y0);
  for (let i = 1; i <= steps; ++i) {
    await page.waitForTimeout(ms / steps);
    await touch('touchMove', i, y0 + (y1 - y0) * i / steps);
  }
  await touch('touchEnd', steps, null);
}

// The reader's top scan line once it has stood still for half a second.
async function ReaderAtRest(page) {
  let last = await page.evaluate(() => retrace.top);
  for (let still = 0, i = 0; still < 5 && i < 150; ++i) {
    await page.waitForTimeout(100);
    const now = await page.evaluate(() => retrace.top);
    still = now === last ? still + 1 : 0;
    last = now;
  }
  return last;
}

test('on a phone the picture fills the width upright and the height sideways on whole device ' +
     'pixels; a swipe scrolls the reader, a fling throws it, a tap chooses a menu entry',
     { timeout: 90000 }, async () => {
  const context = await browser.newContext(kPhone);
  const { page, errors } = await OpenPage('#interviews/3', { context });
  const cdp = await context.newCDPSession(page);
  // Pinch zoom is the browser's.
  assert.doesNotMatch(await page.getAttribute('meta[name=viewport]', 'content'), /user-scalable=no|maximum-scale/);
  const box = async () => page.evaluate(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, ratio: devicePixelRatio };
  });
  // Within the 64th of a CSS pixel that layout keeps lengths in.
  const whole = (v, ratio) => Math.abs(v * ratio - Math.round(v * ratio)) <= ratio / 64;
  for (const [size, side] of [[{ width: 390, height: 844 }, 'width'], [{ width: 844, height: 390 }, 'height']]) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const b = await box();
    assert.ok(b[side] > size[side] - 1, `${JSON.stringify(b)} in ${JSON.stringify(size)}`);
    for (const v of [b.x, b.y, b.width, b.height]) assert.ok(whole(v, b.ratio), JSON.stringify(b));
  }
  await page.setViewportSize(kPhone.viewport);
  await page.tap('#start');
  // The longest interview, at its first line, once the reader has read it in.
  await page.waitForFunction(() => !retrace.menu && retrace.wholeText.includes('Inkwright') &&
                             retrace.wholeText.split('\n').length > 100, null,
                             { timeout: 30000, polling: 100 });
  const b = await box();
  const x = b.x + b.width / 2;
  const scanLinesPerPx = 400 / b.height;
  assert.equal(await ReaderAtRest(page), 0);

  // A slow swipe upwards scrolls the text up by about as far as the finger went.
  await Swipe(page, cdp, x, b.y + b.height * 0.8, b.y + b.height * 0.4, 800, 40);
  const swiped = await ReaderAtRest(page);
  const finger = b.height * 0.4 * scanLinesPerPx;
  assert.ok(swiped > finger * 0.4 && swiped < finger * 2.5, `moved ${swiped} for ${finger} scan lines`);
  assert.ok(await page.evaluate(() => document.body.classList.contains('keys-resting')));

  // A fling: a short quick flick throws the text much farther than the finger went.
  const before = await ReaderAtRest(page);
  await Swipe(page, cdp, x, b.y + b.height * 0.7, b.y + b.height * 0.5, 80, 5);
  const thrown = await ReaderAtRest(page) - before;
  const flick = b.height * 0.2 * scanLinesPerPx;
  assert.ok(thrown > flick * 2, `thrown ${thrown} for a flick of ${flick} scan lines`);
  // A fling downwards throws it back.
  await Swipe(page, cdp, x, b.y + b.height * 0.3, b.y + b.height * 0.7, 100, 5);
  assert.ok(await ReaderAtRest(page) < before + thrown - flick * 2);

  // The keys rest while the finger reads; a tap outside a menu entry brings them back. Esc to
  // the interviews menu, where a tap on an entry chooses it.
  await page.touchscreen.tap(x, b.y + b.height / 2);
  assert.ok(!(await page.evaluate(() => document.body.classList.contains('keys-resting'))));
  await page.tap('#touch-keys button[data-key="Esc"]');
  await page.waitForFunction(() => retrace.menu?.name === 'Interviews', null, { timeout: 15000, polling: 100 });
  const menu = await page.evaluate(() => retrace.menu);
  const cell = (column, row) => [b.x + (column - 0.5) * b.width / 80, b.y + (row - 0.5) * b.height / 25];
  await page.touchscreen.tap(...cell(menu.column + 2, menu.firstRow + 1));
  await page.waitForFunction(() => !retrace.menu && retrace.wholeText.includes('Nullvane') &&
                             retrace.wholeText.split('\n').length > 50, null,
                             { timeout: 15000, polling: 100 });
  assert.deepEqual(errors, []);
  await context.close();
});

// Until the main menu shows with entry `n` highlighted.
function MainMenuAt(page, n) {
  return page.waitForFunction((n) => retrace.menu?.name === 'Main' && retrace.menu.highlighted === n,
                              n, { timeout: 20000, polling: 50 });
}

test('while the picture stands still the machine sleeps once every few frames, and a key ' +
     'wakes it at once', { timeout: 60000 }, async () => {
  const { page, errors } = await OpenStarted('#menu');
  const highlighted = (n) => MainMenuAt(page, n);
  await highlighted(1);
  const pacing = () => page.evaluate(() => ({ ...retrace.pacing }));
  const before = await pacing();
  await page.waitForFunction((n) => retrace.pacing.sleeps >= n, before.sleeps + 20,
                             { timeout: 20000, polling: 50 });
  const still = await pacing();
  const sleeps = still.sleeps - before.sleeps, frames = still.frames - before.frames;
  // Late timers only make the stretches awake longer.
  assert.ok(frames >= 3 * sleeps, `${frames} frames in ${sleeps} sleeps`);
  // Most of the time the machine sleeps: of a few keys one finds it asleep and wakes it, and each
  // is answered.
  for (let i = 0; i < 10 && (await pacing()).woken === still.woken; ++i) {
    await page.keyboard.press('ArrowDown');
    await highlighted(2);
    await page.keyboard.press('ArrowUp');
    await highlighted(1);
  }
  assert.ok((await pacing()).woken > still.woken, 'no key woke the machine');
  assert.deepEqual(errors, []);
  await page.close();
});

// A gamepad the test holds: window.pad's buttons and axes, as the Gamepad API's standard mapping
// numbers them.
const kScriptedGamepad = () => {
  const pad = { index: 0, id: 'scripted', connected: true, mapping: 'standard', timestamp: 0,
                axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
  window.pad = pad;
  navigator.getGamepads = () => [pad, null, null, null];
};

test('a gamepad moves the menu\'s highlight and chooses with A', { timeout: 60000 }, async () => {
  const context = await browser.newContext({ viewport: kViewport });
  await context.addInitScript(kScriptedGamepad);
  const { page, errors } = await OpenPage('#menu', { context });
  // A on the start screen starts the magazine.
  const button = (n, pressed) => page.evaluate(([n, pressed]) => {
    window.pad.buttons[n] = { pressed, touched: pressed, value: pressed ? 1 : 0 };
  }, [n, pressed]);
  const axis = (n, value) => page.evaluate(([n, value]) => { window.pad.axes[n] = value; }, [n, value]);
  await button(0, true);
  await page.waitForFunction(() => retrace.status === 'running', null, { timeout: 5000, polling: 100 });
  await button(0, false);
  const highlighted = (n) => MainMenuAt(page, n);
  await highlighted(1);
  for (const [press, release, entry] of [
    [() => button(13, true), () => button(13, false), 2],   // the D-pad down
    [() => axis(1, 0.9), () => axis(1, 0.1), 3],           // the stick down
    [() => axis(1, -0.9), () => axis(1, 0), 2],            // the stick up
    [() => button(12, true), () => button(12, false), 1],  // the D-pad up
    [() => button(12, true), () => button(12, false), 5],  // and round to the last
  ]) {
    await press();
    await highlighted(entry);
    await release();
    await page.waitForFunction(() => retrace.input.held() === 0, null, { timeout: 5000, polling: 50 });
  }
  await button(13, true);
  await button(13, false);
  await button(13, true);
  await highlighted(2);
  await button(13, false);
  await button(0, true);  // A: Enter
  await page.waitForFunction(() => retrace.menu?.name === 'Articles', null, { timeout: 15000, polling: 100 });
  assert.deepEqual(errors, []);
  await context.close();
});
