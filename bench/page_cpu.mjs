// The page's processor time beside the window's, over the same seconds of one run, for each scene:
// the page in headless Chromium (every process of the browser: its own, the page's renderer, the
// GPU process that composites, the audio service and the rest) and its own PulseAudio server,
// against the window host with its own X server and PulseAudio server, and the window host alone
// with SDL's dummy sound device. Run by bench/page_cpu.sh, which starts the servers and names
// them in the environment:
//   RETRACE             the window host's executable
//   RETRACE_WEB_SITE    the built site
//   WINDOW_DISPLAY, WINDOW_PULSE, WINDOW_X_PID, WINDOW_PULSE_PID
//                       the window's X server and PulseAudio server
//   PULSE_SERVER, PAGE_PULSE_PID
//                       the browser's PulseAudio server (Chromium plays to it)
//   ALONE_DISPLAY       an X server for the window with the dummy device
//   REPEATS, SECONDS_MEASURED
//                       rounds, and seconds measured in each scene
//   THREADS             when 1, each scene also lists the browser's busiest threads, by the
//                       process's kind and the thread's name
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LaunchChromium, Serve } from '../web/test/harness.mjs';
import { Processes, Under } from '../web/test/processes.mjs';

const env = process.env;
const repeats = Number(env.REPEATS || 2);
const seconds = Number(env.SECONDS_MEASURED || 20);
const threads = env.THREADS === '1';

// name, seconds to settle, key script and options (the same for the page and the window). The
// page's 1280x720 shows the look at 960x720.
const kMenu = '+1s Enter\n+2s Enter\n+1s Enter\n+900s Esc\n';
const kRasterBars = '+1s Enter\n+2s Enter\n+900s Enter\n';
const kLook = ['--look', 'vga-monitor'];
const kScenes = [
  ['menu, music', 11, kMenu, []],
  ['raster bars', 5, kRasterBars, []],
  ['menu, look', 11, kMenu, kLook],
  ['raster, look', 5, kRasterBars, kLook],
];

// What a browser process does, from its command line.
function KindOf(cmdline) {
  const type = cmdline.match(/--type=([\w-]+)/)?.[1];
  if (!type) return 'browser';
  if (type === 'utility') return cmdline.match(/--utility-sub-type=([\w.]+)/)?.[1] ?? 'utility';
  return type;
}

// Processor seconds of each thread of process `pid`, by the thread's name (/proc's comm, the
// first 15 bytes of it), added into `into` under `kind`/name.
function AddThreads(pid, kind, into) {
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {}  // gone meanwhile
  for (const task of tasks) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const name = `${kind}/${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      into[name] = (into[name] || 0) + (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {}
  }
}

// Processor seconds so far: each named process, and the browser's (this process's descendants
// but the windows; not this process itself, which drives the browser and reads /proc) by kind,
// and by thread when asked.
function Sample(named, windows) {
  const all = Processes();
  const under = (pid, root) => Under(all, pid, root);
  const sample = {};
  for (const [name, pid] of Object.entries(named)) sample[name] = all.get(pid)?.seconds ?? 0;
  const browser = {};
  const byThread = {};
  for (const [pid, p] of all) {
    if (pid === process.pid || !under(pid, process.pid) || windows.some((w) => under(pid, w))) {
      continue;
    }
    const kind = KindOf(p.cmdline);
    browser[kind] = (browser[kind] || 0) + p.seconds;
    if (threads) AddThreads(pid, kind, byThread);
  }
  return { sample, browser, byThread };
}

// The share of a core each entry of `after` took since `before`, over `wall` seconds.
function Used(before, after, wall) {
  const used = {};
  for (const k of Object.keys(after)) used[k] = (after[k] - (before[k] || 0)) / wall;
  return used;
}

function Window(args, keys, extraEnv) {
  const child = spawn(env.RETRACE, [...args, '--keys', keys],
                      { env: { ...env, ...extraEnv }, stdio: 'ignore' });
  return child;
}

const percent = (x) => `${(x * 100).toFixed(2)} %`;
const pad = (s, n) => String(s).padStart(n);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-page-cpu-'));
const { server, origin } = await Serve(env.RETRACE_WEB_SITE);
const browser = await LaunchChromium();
const results = [];
try {
  for (let round = 1; round <= repeats; ++round) {
    for (const [name, settle, keys, args] of kScenes) {
      const keysFile = path.join(work, 'scene.keys');
      fs.writeFileSync(keysFile, keys);
      const whole = Window(args, keysFile, { DISPLAY: env.WINDOW_DISPLAY,
                                             PULSE_SERVER: env.WINDOW_PULSE,
                                             SDL_AUDIODRIVER: 'pulseaudio' });
      const alone = Window(args, keysFile, { DISPLAY: env.ALONE_DISPLAY,
                                             SDL_AUDIODRIVER: 'dummy' });
      const page = await browser.newPage();
      const pageArgs = args.length ? `&args=${encodeURIComponent(args.join(' '))}` : '';
      await page.goto(`${origin}/?keys=${encodeURIComponent(keys)}${pageArgs}`);
      await page.click('#start');  // a person's click: the sound may start
      await page.waitForTimeout(settle * 1000);
      const named = {
        window: whole.pid, windowX: Number(env.WINDOW_X_PID), windowPulse: Number(env.WINDOW_PULSE_PID),
        alone: alone.pid, pagePulse: Number(env.PAGE_PULSE_PID),
      };
      const windows = [whole.pid, alone.pid];
      const frames0 = await page.evaluate(() => retrace.frames);
      const before = Sample(named, windows);
      const wall0 = performance.now();
      await page.waitForTimeout(seconds * 1000);
      const after = Sample(named, windows);
      const wall = (performance.now() - wall0) / 1000;
      const { frames, audio } = await page.evaluate(() => ({ frames: retrace.frames,
                                                             audio: retrace.audio }));
      whole.kill();
      alone.kill();
      await page.close();
      const used = Used(before.sample, after.sample, wall);
      const kinds = Used(before.browser, after.browser, wall);
      const browserTotal = Object.values(kinds).reduce((a, b) => a + b, 0);
      const r = {
        name, round, kinds, browserTotal,
        page: browserTotal + used.pagePulse,
        windowSystem: used.window + used.windowX + used.windowPulse,
        ...used,
        frames: (frames - frames0) / wall, audio,
      };
      results.push(r);
      console.log(`${name}, round ${round}: the page's ${r.frames.toFixed(1)} changed frames a ` +
                  `second, sound ${audio.state} at ${audio.contextRate} Hz, ran dry ` +
                  `${audio.starved} times`);
      console.log('  browser: ' + Object.entries(kinds).filter(([, v]) => v > 0.0005)
        .map(([k, v]) => `${k} ${percent(v)}`).join(', ') + `; its pulse ${percent(used.pagePulse)}`);
      console.log(`  window: program ${percent(used.window)}, X ${percent(used.windowX)}, ` +
                  `pulse ${percent(used.windowPulse)}; alone (dummy sound) ${percent(used.alone)}`);
      if (threads) {
        console.log('  threads: ' + Object.entries(Used(before.byThread, after.byThread, wall))
          .filter(([, v]) => v > 0.0005).sort((a, b) => b[1] - a[1])
          .map(([k, v]) => `${k} ${percent(v)}`).join(', '));
      }
    }
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log();
console.log(`${'scene'.padEnd(12)} ${pad('page', 9)} ${pad('window sys', 10)} ${pad('ratio', 6)} | ` +
            `${pad('renderer', 9)} ${pad('window', 9)} ${pad('alone', 9)} ${pad('page/alone', 10)}`);
for (const r of results) {
  console.log(`${r.name.padEnd(12)} ${pad(percent(r.page), 9)} ${pad(percent(r.windowSystem), 10)} ` +
              `${pad((r.page / r.windowSystem).toFixed(2), 6)} | ` +
              `${pad(percent(r.kinds.renderer || 0), 9)} ${pad(percent(r.window), 9)} ` +
              `${pad(percent(r.alone), 9)} ${pad((r.page / r.alone).toFixed(2), 10)}`);
}
