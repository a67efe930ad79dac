// The page's time to each place (see page_places.sh): node page_places.mjs SITE ROUNDS PLACES,
// PLACES as the program lists them ("menu, articles/1[:1-11], ...").
import { LaunchChromium, Serve } from '../web/test/harness.mjs';

const [site, roundsArg, list] = process.argv.slice(2);
const rounds = Number(roundsArg);

// "articles/1[:1-11]" -> articles/1, articles/1:6, articles/1:11.
function Addresses(listed) {
  const out = [];
  for (const entry of listed.split(', ')) {
    const m = /^([^[]+)(?:\[:1-(\d+)\])?$/.exec(entry.trim());
    out.push(m[1]);
    if (m[2]) {
      const last = Number(m[2]);
      if (last > 2) out.push(`${m[1]}:${Math.ceil(last / 2)}`);
      out.push(`${m[1]}:${last}`);
    }
  }
  return out;
}

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const { server, origin } = await Serve(site);
const browser = await LaunchChromium();
const results = [];
try {
  for (const address of Addresses(list)) {
    const times = [];
    for (let round = 0; round < rounds; ++round) {
      const page = await browser.newPage();
      await page.goto(`${origin}/#${address}`, { waitUntil: 'networkidle' });
      await page.click('#start');
      await page.waitForFunction(() => window.retrace.firstFrameMs !== null ||
                                        window.retrace.status === 'failed',
                                 null, { timeout: 30000, polling: 50 });
      const run = await page.evaluate(() => ({ status: retrace.status, error: retrace.error,
                                               ms: retrace.firstFrameMs - retrace.startedMs }));
      await page.close();
      if (run.status === 'failed') throw new Error(`${address}: ${run.error}`);
      times.push(run.ms);
    }
    results.push({ address, ms: Median(times), slowest: Math.max(...times) });
    console.log(`${address.padEnd(18)} ${Median(times).toFixed(0).padStart(5)} ms` +
                `   (slowest of ${rounds}: ${Math.max(...times).toFixed(0)} ms)`);
  }
} finally {
  await browser.close();
  server.close();
}
const worst = results.reduce((a, b) => (b.ms > a.ms ? b : a));
const over = results.filter((r) => r.ms >= 1000);
console.log(`slowest place: ${worst.address}, ${worst.ms.toFixed(0)} ms (median); ` +
            (over.length ? `${over.length} places take a second or more`
                         : 'every place under a second'));
process.exitCode = over.length ? 1 : 0;
