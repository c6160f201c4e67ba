// Measures the built page: file sizes (raw and gzip -9), the time from
// navigation to the first frame shown, and the script time of each frame.
//
//   node measure.mjs --page DIR [--loads N] [--look exact|crt]
//
// Script time per frame is the show's own figure, taken in its worker:
// performance.now() from handing control to the program until its next frame
// hook, over the whole show (run on a display the measurement turns, one
// frame a tick, so the numbers are the work of each frame and not the waits
// between them).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { parseArgs } from 'node:util';

import { findChromium, launchBrowser, openPage, serve } from './browser.mjs';

const { values: args } = parseArgs({
  options: { page: { type: 'string' }, loads: { type: 'string' }, look: { type: 'string' } },
});
if (!args.page || (args.look && args.look !== 'exact' && args.look !== 'crt')) {
  console.error('usage: node measure.mjs --page DIR [--loads N] [--look exact|crt]');
  process.exit(2);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.error('measure: no Chromium (set SPARKSHOW_CHROMIUM or put chromium on PATH)');
  process.exit(1);
}
const loads = Number(args.loads || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (x) => `${x.toFixed(2)} ms`;
const query = '?seed=1234' + (args.look ? `&look=${args.look}` : '');

console.log('files (bytes, raw / gzip -9):');
let gzTotal = 0;
for (const name of ['index.html', 'sparkshow.js', 'sparkshow.wasm']) {
  const data = fs.readFileSync(path.join(args.page, name));
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  if (name !== 'index.html') gzTotal += gz;
  console.log(`  ${name.padEnd(15)} ${String(data.length).padStart(7)} / ${String(gz).padStart(6)}`);
}
console.log(`  sparkshow.js + sparkshow.wasm, gzip -9: ${gzTotal} bytes`);

const server = await serve(args.page);
const browser = await launchBrowser(chromiumPath);
try {
  const firsts = [];
  for (let i = 0; i < loads; i++) {
    const s = await openPage(browser, server.url + query);
    firsts.push(await s.page.evaluate(() => window.sparkshow.stats().firstFrameMs));
    await s.context.close();
  }
  console.log(`navigation to first frame: median ${ms(median(firsts))} of ${loads} loads ` +
              `(${firsts.map((x) => x.toFixed(0)).join(', ')})`);

  const s = await openPage(browser, server.url + query, { fakeDisplay: true });
  const samples = [];
  let last = { frames: 0 };
  let busy = 0;         // the worker's ms over the whole batches, less their presenting
  let busyFrames = 0;
  for (;;) {
    const batch = await s.page.evaluate(async () => {
      const before = window.sparkshow.stats();
      const shownBefore = window.sparkshow.status().presented;
      await window.__ticks(1000, 1000 / 60);
      const elapsed = window.sparkshow.stats().workerMs - before.workerMs;
      const after = window.sparkshow.stats();
      const shown = window.sparkshow.status().presented;
      const presenting = after.presentMeanMs * shown - before.presentMeanMs * shownBefore;
      return { stats: after, frames: after.frames - before.frames, work: elapsed - presenting,
               running: window.sparkshow.status().running };
    });
    if (batch.stats.frames - last.frames >= 1000) samples.push(batch.stats);
    last = batch.stats;
    busy += batch.work;
    busyFrames += batch.frames;
    if (!batch.running) break;
  }
  const whole = samples.length ? samples : [last];
  console.log(`script time per frame over the show (${last.frames} frames):`);
  console.log(`  from the worker's time over the batches: ${ms(busy / busyFrames)} a frame (the program, ` +
              'its sleeps and wake-ups, the display clock)');
  console.log(`  each frame on its own (0.1 ms timer), windows of 1024: mean ` +
              `${ms(whole.reduce((a, x) => a + x.meanMs, 0) / whole.length)}, ` +
              `p95 up to ${ms(Math.max(...whole.map((x) => x.p95Ms)))}, ` +
              `max ${ms(Math.max(...whole.map((x) => x.maxMs)))}`);
  console.log(`  presenting a picture: mean ${ms(last.presentMeanMs)}`);
  console.log(`  script and drawing a frame (${args.look || 'exact'} look): ` +
              `${ms(busy / busyFrames + last.presentMeanMs)}`);
  await s.context.close();
} finally {
  await browser.close();
  await server.close();
}
