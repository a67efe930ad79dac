// The page for keyboards, mice and screen readers, and its places, in Debian's chromium: copying
// rows, the live region following the reader, the end screen's focus, the tools reached again,
// Pause, the recording's shape, a word found, the link to a place and the offer to continue there.
//
//   RETRACE_WEB_SITE      the built site (default: build-web)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LaunchChromium, Serve } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.RETRACE_WEB_SITE || path.join(root, 'build-web'));
const kWaitMs = 20000;

let server;
let origin;
let browser;

before(async () => {
  ({ server, origin } = await Serve(site));
  browser = await LaunchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A context that may use the clipboard, and a page in it that collects errors; `address` after
// the origin, started with a click unless `start` is false.
async function Reader(address, { start = true, context = null } = {}) {
  context ??= await browser.newContext({ viewport: { width: 1024, height: 800 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/${address}`);
  if (start) await page.click('#start');
  return { context, page, errors };
}

const Until = (page, fn, arg) =>
  page.waitForFunction(fn, arg, { timeout: kWaitMs, polling: 100 });
const AtPlace = (page, address) => Until(page, (a) => window.retrace.place?.address === a, address);
// An article or interview in the reader, not its menu's entry lit.
const Reading = (page, address) => Until(page, (a) => window.retrace.place?.address === a &&
                                                       window.retrace.place.reading, address);
const Spoken = (page) => page.textContent('#spoken');
const Focused = (page) => page.evaluate(() => document.activeElement.id);
const Clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const Rows = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#text-layer div')].map((row) => row.textContent));
// The layer at rest, its rows laid out, as a person would select in it.
const Settled = (page) => Until(page, () => {
  const layer = document.getElementById('text-layer');
  return !layer.classList.contains('moving') && layer.children.length >= 25;
});

test('several rows copy as as many lines, and the live region reads the screen End brings',
     { timeout: 60000 }, async () => {
  const { context, page, errors } = await Reader('#articles/1');
  await Reading(page, 'articles/1');
  await Until(page, () => document.getElementById('spoken').textContent.includes('Fax Tricks by Sablewing'));
  await Settled(page);
  // A drag from the start of the fifth row into the eighth.
  const rows = await Rows(page);
  const boxes = await page.locator('#text-layer div').evaluateAll((all) =>
    all.map((row) => row.getBoundingClientRect().toJSON()));
  await page.mouse.move(boxes[4].x + 1, boxes[4].y + boxes[4].height / 2);
  await page.mouse.down();
  await page.mouse.move(boxes[7].x + boxes[7].width / 2, boxes[7].y + boxes[7].height / 2,
                        { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press('Control+c');
  const lines = (await Clipboard(page)).split('\n');
  assert.equal(lines.length, 4, JSON.stringify(lines));
  assert.deepEqual(lines.slice(0, 3), rows.slice(4, 7));
  assert.ok(rows[7].startsWith(lines[3]) && lines[3].length > 10, JSON.stringify(lines[3]));

  // End: the reader jumps to the last screenful; once it stands, that screen is said.
  await page.keyboard.press('End');
  await Until(page, () => document.getElementById('spoken').textContent
    .includes('And never fax anyone a page of solid black'));
  assert.ok(!(await Spoken(page)).includes('Fax Tricks by Sablewing'));
  await AtPlace(page, 'articles/1:11');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the end screen and a refused key script are said and take the focus', { timeout: 60000 },
     async () => {
  const toTheEnd = '+1s Enter\n+2s Enter\n+1s Enter\n+4s Esc\n+3s Enter\n';
  const { context, page, errors } = await Reader(`?fast=1&keys=${encodeURIComponent(toTheEnd)}`);
  await Until(page, () => window.retrace.status === 'ended');
  await Until(page, () => document.activeElement.id === 'again');
  assert.match(await Spoken(page), /Thanks for reading\. Start again\?/);
  // Enter on the focused button starts one run again.
  await page.keyboard.press('Enter');
  await Until(page, () => window.retrace.runs === 2 && window.retrace.status === 'running');

  await page.goto(`${origin}/?keys=${encodeURIComponent('+1s Frobnicate\n')}`);
  await page.click('#start');
  await Until(page, () => document.activeElement.id === 'again');
  assert.match(await Spoken(page), /line 1/);
  assert.equal(await page.textContent('#again'), 'Start without the key script');
  assert.deepEqual(errors, []);
  await context.close();
});

test('after a tools item Tab and Enter reach the tools again, and the keys stay the magazine\'s',
     { timeout: 60000 }, async () => {
  const { context, page, errors } = await Reader('');
  await Until(page, () => window.retrace.frames > 0);
  for (let trip = 1; trip <= 2; ++trip) {
    await page.keyboard.press('Tab');
    assert.equal(await Focused(page), 'tools-button', `trip ${trip}`);
    await page.keyboard.press('Enter');
    assert.ok(await page.isVisible('#tools-menu'), `trip ${trip}`);
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowDown');
    assert.equal(await Focused(page), 'copy-text');
    await page.keyboard.press('Enter');
    assert.ok(!(await page.isVisible('#tools-menu')));
    assert.equal(await Focused(page), 'text-layer');
  }
  assert.equal(await page.evaluate(() => retrace.keys), 0);
  await page.keyboard.press('Enter');  // the magazine's
  assert.equal(await page.evaluate(() => retrace.keys), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Pause holds the machine and its sound and says so, and again resumes', { timeout: 60000 },
     async () => {
  const { context, page, errors } = await Reader('');
  await Until(page, () => window.retrace.audio.sent > 20000);
  const title = await page.title();
  await page.click('#tools-button');
  await page.click('#pause');
  await Until(page, () => window.retrace.audio.state === 'suspended');
  assert.equal(await page.title(), `Paused - ${title}`);
  assert.ok(await page.isVisible('#paused'));
  assert.equal(await Spoken(page), 'Paused');
  assert.equal(await page.textContent('#pause'), 'Resume');
  // Held: no sound made, no key given.
  const sent = await page.evaluate(() => retrace.audio.sent);
  await page.keyboard.press('Enter');
  await page.waitForTimeout(1000);
  assert.deepEqual(await page.evaluate(() => [retrace.audio.sent, retrace.keys]), [sent, 0]);
  // The Pause key resumes it.
  await page.keyboard.press('Pause');
  await Until(page, (s) => window.retrace.audio.sent > s + 20000, sent);
  assert.equal(await page.title(), title);
  assert.equal(await page.evaluate(() => retrace.audio.state), 'running');
  assert.ok(!(await page.isVisible('#paused')));
  assert.deepEqual(errors, []);
  await context.close();
});

// The EBML elements of a WebM down to its first Cluster: id -> [values], a master's children
// inline, a Duration read as a float, any other value as an unsigned number.
function WebmElements(bytes) {
  const kMasters = new Set([0x18538067, 0x1549a966, 0x1654ae6b, 0xae, 0xe0]);
  const kCluster = 0x1f43b675;
  const kDuration = 0x4489;
  const out = new Map();
  // A variable-length integer at `at`: an ID keeps its length marker, a size does not; a size
  // of all ones is unknown (null).
  const vint = (at, id) => {
    let length = 1;
    while (!(bytes[at] & (0x80 >> (length - 1)))) ++length;
    const first = id ? bytes[at] : bytes[at] & (0xff >> length);
    let value = first;
    let ones = first === 0xff >> length;
    for (let i = 1; i < length; ++i) {
      value = value * 256 + bytes[at + i];
      ones &&= bytes[at + i] === 0xff;
    }
    return { value: !id && ones ? null : value, length };
  };
  const walk = (at, end) => {
    while (at < end) {
      const id = vint(at, true);
      if (id.value === kCluster) return;
      const size = vint(at + id.length, false);
      const data = at + id.length + size.length;
      const stop = size.value === null ? end : data + size.value;
      if (kMasters.has(id.value)) {
        walk(data, stop);
      } else {
        const view = new DataView(bytes.buffer, bytes.byteOffset + data, stop - data);
        const value = id.value === kDuration
          ? (stop - data === 8 ? view.getFloat64(0) : view.getFloat32(0))
          : [...bytes.subarray(data, stop)].reduce((n, b) => n * 256 + b, 0);
        out.set(id.value, [...(out.get(id.value) || []), value]);
      }
      at = stop;
    }
  };
  walk(0, bytes.length);
  return out;
}

test('the recording is 4:3 and carries its duration', { timeout: 60000 }, async () => {
  const { context, page, errors } = await Reader('');
  await Until(page, () => window.retrace.frames > 0);
  await page.click('#tools-button');
  await page.click('#record');
  await page.waitForSelector('#recording', { state: 'visible', timeout: 5000 });
  const started = Date.now();
  await Until(page, () => document.getElementById('recording').textContent.includes('REC 0:02'));
  const saved = page.waitForEvent('download');
  await page.click('#recording');
  const elapsed = Date.now() - started;
  const bytes = new Uint8Array(fs.readFileSync(await (await saved).path()));
  const elements = WebmElements(bytes);
  const [width, height] = [elements.get(0xb0)?.[0], elements.get(0xba)?.[0]];
  assert.equal(width * 3, height * 4, `${width}x${height} is not 4:3`);
  assert.ok(width >= 720, `${width}x${height}: narrower than the text mode`);
  const scale = elements.get(0x2ad7b1)?.[0] ?? 1e6;
  const durationMs = elements.get(0x4489)?.[0] * scale / 1e6;
  assert.ok(durationMs >= 1900 && durationMs <= elapsed + 2000,
            `a duration of ${durationMs} ms for a recording of about ${elapsed} ms`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a word anywhere in the text being read is found and brought into view',
     { timeout: 60000 }, async () => {
  const { context, page, errors } = await Reader('#interviews/3');
  await Reading(page, 'interviews/3');
  await page.click('#tools-button');
  await page.click('#find-tool');
  await Until(page, () => document.activeElement.id === 'find-word');
  const keys = () => page.evaluate(() => retrace.keys);
  await page.keyboard.type('COMPO MACHINE');
  assert.equal(await keys(), 0);  // typed into the box, not to the magazine
  await page.keyboard.press('Enter');
  // The reader opens with the word's line a few rows down; the word is selected over the picture.
  await Until(page, () => window.retrace.found?.text === 'compo machine');
  assert.match(await page.textContent('#find-result'), /"COMPO MACHINE": line \d+ of 111/);
  const address = await page.evaluate(() => retrace.place.address);
  assert.match(address, /^interviews\/3:\d+$/);
  const marked = await page.evaluate(() => {
    const box = [...CSS.highlights.get('retrace-found')][0].getBoundingClientRect();
    const canvas = document.getElementById('screen').getBoundingClientRect();
    return box.top >= canvas.top && box.bottom <= canvas.bottom && box.width > 0;
  });
  assert.ok(marked, 'the word is not marked in view');
  // Enter again: the next match, further down.
  await page.keyboard.press('Enter');
  await Until(page, (a) => window.retrace.found?.address !== a, address);
  assert.match(await page.textContent('#find-result'), /"COMPO MACHINE": line \d+ of 111/);
  // (Each move there ended a run with a Ctrl+Break, as a new address does.)
  const given = await keys();
  await page.fill('#find-word', 'no such words');
  await page.keyboard.press('Enter');
  assert.match(await page.textContent('#find-result'), /is not in the text/);
  // Esc gives the keys back to the magazine.
  await page.keyboard.press('Escape');
  assert.ok(!(await page.isVisible('#find')));
  assert.equal(await Focused(page), 'text-layer');
  assert.equal(await keys(), given);
  await page.keyboard.press('Enter');
  assert.equal(await keys(), given + 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Copy link gives the place\'s address, and a reload offers to continue there',
     { timeout: 90000 }, async () => {
  const { context, page, errors } = await Reader('?fast=1#interviews/3:40');
  await Reading(page, 'interviews/3:40');
  await page.click('#tools-button');
  await page.click('#copy-link');
  assert.equal(await Clipboard(page), `${origin}/#interviews/3:40`);
  assert.match(await Spoken(page), /Inkwright, line 40/);
  await Settled(page);
  const rows = await Rows(page);

  // The front door, another day: it offers the place beside the beginning.
  await page.goto(`${origin}/?fast=1`);
  assert.equal(await page.textContent('#continue'), 'Continue at Interviews › Inkwright, line 40');
  assert.ok(await page.isVisible('#from-beginning'));
  // Tab reaches it, Enter takes it.
  await page.keyboard.press('Tab');
  assert.equal(await Focused(page), 'continue');
  await page.keyboard.press('Enter');
  await Reading(page, 'interviews/3:40');
  assert.equal(await page.evaluate(() => location.hash), '#interviews/3:40');
  assert.ok(!(await page.isVisible('#continue-choice')));
  await Settled(page);
  assert.deepEqual(await Rows(page), rows);

  // The beginning, chosen, starts at the intro and keeps the offer for the next visit.
  await page.goto(`${origin}/`);
  await page.click('#from-beginning');
  await Until(page, () => window.retrace.frames > 0);
  assert.equal(await page.evaluate(() => location.hash), '');
  await page.goto(`${origin}/`);
  assert.ok(await page.isVisible('#continue'));
  // An address names its own place: no offer (a new load, not a move within the page).
  await page.goto(`${origin}/?fast=1#articles/2`);
  assert.ok(!(await page.isVisible('#continue-choice')));
  assert.deepEqual(errors, []);
  await context.close();
});
