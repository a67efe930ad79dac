// The Content-Security-Policy source of the page's one <style> block: 'sha256-' and the
// base64 of its SHA-256, as a browser hashes it.
//
//   node style-hash.mjs index.html
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

const page = readFileSync(process.argv[2], 'utf8');
const blocks = [...page.matchAll(/<style>([\s\S]*?)<\/style>/g)];
if (blocks.length !== 1) {
  console.error(`style-hash: ${process.argv[2]} has ${blocks.length} <style> blocks, not one`);
  process.exit(1);
}
process.stdout.write(`sha256-${createHash('sha256').update(blocks[0][1]).digest('base64')}`);
