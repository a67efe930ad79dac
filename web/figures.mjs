// Figures of the web build for the README: the bundle's size, the time from the start screen to
// the first frame, the CPU the page takes while the main menu on the logo page waits for a key,
// under the editorial page's raster bars and while the reader scrolls (with the text layer and
// without it), and how fast the machine runs unpaced. Run by scripts/web-figures.sh.
import fs from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { LaunchChromium, Serve } from './test/harness.mjs';
import { Processes, Under } from './test/processes.mjs';

const site = path.resolve(process.argv[2] || 'build-web');
const kLoads = 5;
const kSettleMs = 6000;
const kMeasureMs = 10000;
// The start to the main menu, then the main menu's exit: the closing picture and the end.
// The start to the editorial page, which stays until the measuring is over.
const kRaster = '+1s Enter\n+2s Enter\n+900s Enter\n';
const kRasterSettleMs = 5000;
const kRun = '+1s Enter\n+2s Enter\n+1s Enter\n+3s Down\n+0.2s Enter\n+2s Esc\n+3s Esc\n+2s Enter\n';

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// CPU seconds of this process's descendants (the browser and its helpers).
function BrowserCpuSeconds() {
  const all = Processes();
  let total = 0;
  for (const [pid, p] of all) if (pid !== process.pid && Under(all, pid, process.pid)) total += p.seconds;
  return total;
}

async function CpuOver(page, ms) {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const metric = async (name) =>
    (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const task0 = await metric('TaskDuration');
  const cpu0 = BrowserCpuSeconds();
  const wall0 = Date.now();
  await page.waitForTimeout(ms);
  const wall = (Date.now() - wall0) / 1000;
  return {
    mainThread: (await metric('TaskDuration') - task0) / wall,
    browser: (BrowserCpuSeconds() - cpu0) / wall,
  };
}

const percent = (x) => `${(x * 100).toFixed(1)} %`;

const files = ['index.html', 'retrace.js', 'retrace.wasm', 'retrace-audio.js'];
let raw = 0, packed = 0;
for (const f of files) {
  const bytes = fs.readFileSync(path.join(site, f));
  raw += bytes.length;
  packed += gzipSync(bytes, { level: 9 }).length;
  console.log(`${f}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzip -9`);
}
console.log(`bundle: ${raw} bytes, ${packed} bytes gzip -9 (${(packed / 1048576).toFixed(2)} MiB)`);

const { server, origin } = await Serve(site);
const browser = await LaunchChromium();
try {
  const firsts = [];
  for (let i = 0; i < kLoads; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin);
    await page.click('#start');
    await page.waitForFunction(() => window.retrace?.firstFrameMs !== null);
    firsts.push(await page.evaluate(() => retrace.firstFrameMs - retrace.startedMs));
    await context.close();
  }
  console.log(`start to first frame: median ${Median(firsts).toFixed(0)} ms of ${kLoads} loads ` +
              `(${firsts.map((t) => t.toFixed(0)).join(', ')})`);

  {
    const page = await browser.newPage();
    await page.goto('about:blank');
    const idle = await CpuOver(page, kMeasureMs);
    console.log(`blank page: browser ${percent(idle.browser)} of a core`);
    await page.close();
  }
  {
    // Real keys, so that the sound runs too, as it does for a person.
    const page = await browser.newPage();
    await page.goto(origin);
    await page.keyboard.press('Enter');  // the start screen
    await page.waitForTimeout(1500);
    for (const wait of [3000, 1500, 0]) {
      await page.keyboard.press('Enter');
      await page.waitForTimeout(wait);
    }
    await page.waitForTimeout(kSettleMs);
    const used = await CpuOver(page, kMeasureMs);
    const audio = await page.evaluate(() => retrace.audio);
    console.log(`main menu waiting: main thread ${percent(used.mainThread)}, ` +
                `browser ${percent(used.browser)} of a core (sound ${audio.state} at ` +
                `${audio.contextRate} Hz, ran dry ${audio.starved} times)`);
    await page.close();
  }
  for (const sound of [true, false]) {
    // The editorial page under its moving raster band (the same keys as the window's benchmark),
    // with its sound and without: the page's costliest picture, many rows changing in every frame.
    const page = await browser.newPage();
    const silent = sound ? '' : '&args=--no-sound';
    await page.goto(`${origin}/?keys=${encodeURIComponent(kRaster)}${silent}`);
    await page.click('#start');
    await page.waitForTimeout(kRasterSettleMs);
    const before = await page.evaluate(() => ({ frames: retrace.frames, rows: retrace.rows }));
    const used = await CpuOver(page, kMeasureMs);
    const { frames, rows, audio } = await page.evaluate(() => ({
      frames: retrace.frames, rows: retrace.rows, audio: retrace.audio }));
    const changed = frames - before.frames;
    console.log(`raster bars${sound ? '' : ', --no-sound'}: main thread ` +
                `${percent(used.mainThread)}, browser ${percent(used.browser)} of a core ` +
                `(${changed} changed frames, ` +
                `${((rows - before.rows) / Math.max(1, changed)).toFixed(0)} rows each, sound ` +
                `${audio.state} at ${audio.contextRate} Hz, ran dry ${audio.starved} times)`);
    await page.close();
  }
  {
    // Reading: the longest interview, Page Down or Page Up once a second (the reader moves for
    // most of each second and stands for the rest), once with the text layer over the picture
    // and once with the layer taken out of the page.
    let reading = '+1s Enter\n+2s Enter\n+1s Enter\n+3s Down\n+0.3s Down\n+0.3s Enter\n' +
                  '+1.5s Right\n+0.3s Right\n+0.3s Enter\n';
    for (let i = 0; i < 30; ++i) reading += i % 8 < 4 ? '+1s PgDn\n' : '+1s PgUp\n';
    for (const layer of [true, false]) {
      const page = await browser.newPage();
      await page.goto(`${origin}/?keys=${encodeURIComponent(reading)}`);
      await page.click('#start');
      await page.waitForTimeout(12000);
      if (!layer) await page.evaluate(() => document.getElementById('text-layer').remove());
      const used = await CpuOver(page, kMeasureMs);
      const spoken = await page.evaluate(() => retrace.announcements);
      console.log(`reading, ${layer ? 'with' : 'without'} the text layer: main thread ` +
                  `${percent(used.mainThread)}, browser ${percent(used.browser)} of a core ` +
                  `(${spoken} announcements)`);
      await page.close();
    }
  }
  {
    // From the first frame to the end: the machine's own speed, without the page's loading.
    const page = await browser.newPage();
    await page.goto(`${origin}/?fast=1&keys=${encodeURIComponent(kRun)}`);
    await page.click('#start');
    await page.waitForFunction(() => window.retrace?.status === 'ended', null, { timeout: 120000 });
    const { wall, frames } = await page.evaluate(() => ({
      wall: (performance.now() - retrace.firstFrameMs) / 1000, frames: retrace.frames }));
    console.log(`unpaced run to the end (${frames} changed frames): ${wall.toFixed(2)} s of wall time`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
