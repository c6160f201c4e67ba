// Measures the page beside a yardstick, fireworks-js's default page (another
// fireworks animation, installed by setup.sh), in the same headless Chromium:
// pictures presented a second and the time a picture, on a phone and on a
// desktop. The figures a picture:
//
//   main    the page's main-thread task time (CDP Performance.getMetrics,
//           TaskDuration, which counts the main thread only): for the show,
//           the page's layout, keys and ticks; for the yardstick, everything
//   worker  the show's worker, by its own clock: from taking each of the
//           page's messages to answering it (the program, its looks, the
//           drawing and the canvas's hand-over); the yardstick has none
//   sum     the two together, the show's whole work
//
// The ratio is the main thread's to the yardstick's (the page's
// responsiveness), and beside it the sum's (the machine's work). The phone's
// CPU throttling slows the page's main thread, not the show's worker: its
// work a device pixel comes out as the desktop's, so a real phone's is about
// R times the figure.
//
//   node measure-vs-fireworks.mjs --page DIR [--runs N] [--seconds S] [--throttle R]
//                                 [--device phone|desktop]
//
// The phone is Chromium's emulation of one, 390x844 CSS pixels at a device
// pixel ratio of 3 with touch, its CPU slowed R times (CDP, 4 unless told);
// the desktop a 1280x720 window at full speed; --device measures only the
// one. Each run opens every page in turn (the show in both looks, then the
// yardstick), lets it settle, then counts S seconds (20 unless told). The
// medians of N runs (3 unless told) are printed with the show's ratio to the
// yardstick. The machine's other work shows in the figures: compare the pages
// of one run, not runs of other days. A benchmark, never a test.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { findChromium, launchBrowser, serve } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: args } = parseArgs({
  options: {
    page: { type: 'string' }, runs: { type: 'string' }, seconds: { type: 'string' },
    throttle: { type: 'string' }, device: { type: 'string' },
  },
});
const usage = 'usage: node measure-vs-fireworks.mjs --page DIR [--runs N] [--seconds S] [--throttle R] ' +
              '[--device phone|desktop]';
if (!args.page || !fs.existsSync(path.join(args.page, 'index.html')) ||
    (args.device && args.device !== 'phone' && args.device !== 'desktop')) {
  console.error(usage);
  process.exit(2);
}
const yardstick = path.join(here, 'node_modules', 'fireworks-js', 'dist', 'index.umd.js');
if (!fs.existsSync(yardstick)) {
  console.error('measure: fireworks-js is not installed (tests/web/setup.sh)');
  process.exit(1);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.error('measure: no Chromium (set SPARKSHOW_CHROMIUM or put chromium on PATH)');
  process.exit(1);
}
const runs = Number(args.runs || 3);
const seconds = Number(args.seconds || 20);
const throttle = Number(args.throttle || 4);
const SETTLE_MS = 3000;

const allDevices = [
  { id: 'phone', name: `phone 390x844, DPR 3, CPU / ${throttle}`, throttle,
    context: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
  { id: 'desktop', name: 'desktop 1280x720', throttle: 1, context: { viewport: { width: 1280, height: 720 } } },
];
const devices = allDevices.filter((d) => !args.device || d.id === args.device);

// The show plays on (?repeat) from a fixed clock word; the yardstick's page is
// its library's usage example: a container filling the window, default options.
const site = fs.mkdtempSync(path.join(os.tmpdir(), 'sparkshow-measure-'));
for (const name of ['index.html', 'sparkshow.js', 'sparkshow.wasm']) {
  fs.copyFileSync(path.join(args.page, name), path.join(site, name));
}
fs.mkdirSync(path.join(site, 'yardstick'));
fs.copyFileSync(yardstick, path.join(site, 'yardstick', 'fireworks.js'));
fs.writeFileSync(path.join(site, 'yardstick', 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
.container { position: fixed; inset: 0; }</style></head>
<body><div class="container"></div><script src="fireworks.js"></script>
<script>new Fireworks.Fireworks(document.querySelector('.container')).start();</script></body></html>
`);
const pages = [
  { name: 'sparkshow, exact look', path: '?seed=1234&repeat', ready: 'window.sparkshow && window.sparkshow.status().presented > 0' },
  { name: 'sparkshow, crt look', path: '?seed=1234&repeat&look=crt', ready: 'window.sparkshow && window.sparkshow.status().presented > 0' },
  { name: 'fireworks-js, default', path: 'yardstick/', ready: 'document.querySelector("canvas") !== null' },
];

// Counts the display ticks at which the page drew: a tick's callbacks all see
// one timestamp. The show counts its pictures itself (ticks at which no frame
// was due draw nothing).
const COUNT_TICKS = `(() => {
  let last = -1;
  window.__ticksDrawn = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((t) => {
    if (t !== last) { last = t; window.__ticksDrawn++; }
    callback(t);
  });
})();`;
const drawn = (page) => page.evaluate(() => (window.sparkshow ? window.sparkshow.status().presented : window.__ticksDrawn));

async function measure(browser, server, device, target) {
  const context = await browser.newContext(device.context);
  context.setDefaultTimeout(120000);
  await context.addInitScript(COUNT_TICKS);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(e.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: device.throttle });
  await page.goto(server.url + target.path);
  await page.waitForFunction(target.ready, null, { polling: 50 });
  await page.waitForTimeout(SETTLE_MS);
  const metrics = async () => {
    const { metrics: list } = await cdp.send('Performance.getMetrics');
    const get = (name) => list.find((m) => m.name === name).value;
    const worker = await page.evaluate(() => (window.sparkshow ? window.sparkshow.stats().workerMs : 0));
    return { at: get('Timestamp'), task: get('TaskDuration'), worker, frames: await drawn(page) };
  };
  const start = await metrics();
  await page.waitForTimeout(seconds * 1000);
  const end = await metrics();
  await context.close();
  const frames = end.frames - start.frames;
  return {
    fps: frames / (end.at - start.at),
    taskMs: frames ? (end.task - start.task) * 1000 / frames : Infinity,
    workerMs: frames ? (end.worker - start.worker) / frames : Infinity,
    problems,
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const server = await serve(site);
const browser = await launchBrowser(chromiumPath);
try {
  console.log(`${runs} runs of ${seconds} s each; medians, with each run's figures in brackets`);
  for (const device of devices) {
    const results = pages.map(() => []);
    for (let run = 0; run < runs; run++) {
      for (let i = 0; i < pages.length; i++) results[i].push(await measure(browser, server, device, pages[i]));
    }
    console.log(`\n${device.name}:`);
    const yard = results[pages.length - 1];
    const yardMs = median(yard.map((r) => r.taskMs));
    const figures = (xs) => `${median(xs).toFixed(2).padStart(5)} [${xs.map((x) => x.toFixed(2)).join(' ')}]`;
    console.log(`  ${''.padEnd(22)} pictures/s; ms a picture: main, worker, sum; ratios to the yardstick's main`);
    pages.forEach((target, i) => {
      const fps = results[i].map((r) => r.fps);
      const main = results[i].map((r) => r.taskMs);
      const worker = results[i].map((r) => r.workerMs);
      const sum = results[i].map((r) => r.taskMs + r.workerMs);
      const ratio = i === pages.length - 1 ? ''
        : `; ${(median(main) / yardMs).toFixed(2)} main, ${(median(sum) / yardMs).toFixed(2)} sum`;
      console.log(`  ${target.name.padEnd(22)} ${median(fps).toFixed(1).padStart(5)} ` +
                  `[${fps.map((x) => x.toFixed(1)).join(' ')}]; ` +
                  `${figures(main)}, ${figures(worker)}, ${figures(sum)}${ratio}`);
      const problems = [...new Set(results[i].flatMap((r) => r.problems))];
      for (const p of problems) console.log(`    console: ${p}`);
    });
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(site, { recursive: true, force: true });
}
