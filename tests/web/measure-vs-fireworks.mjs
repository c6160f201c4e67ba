// Measures the page beside a yardstick, fireworks-js's default page (another
// fireworks animation, installed by setup.sh), in the same headless Chromium:
// pictures presented a second and the CPU a picture, on a phone and on a
// desktop. The figures a picture:
//
//   cpu     the whole CPU of every Chromium process (the browser, its
//           renderers, its GPU and utility processes, all their threads:
//           the page's main thread, the show's worker, the compositor and
//           raster threads), from /proc before and after the count; one page
//           is open at a time, so the browser's own work is in every figure
//   main    the page's main-thread task time (CDP Performance.getMetrics,
//           TaskDuration): for the show, the page's layout, keys and ticks;
//           for the yardstick, its drawing
//
// The ratio is the show's whole CPU to the yardstick's (the machine's work),
// and beside it the main threads' (the page's responsiveness).
//
//   node measure-vs-fireworks.mjs --page DIR [--runs N] [--seconds S] [--throttle R]
//                                 [--device phone|desktop]
//
// The phone is Chromium's emulation of one, 390x844 CSS pixels at a device
// pixel ratio of 3 with touch, at full speed unless --throttle R slows its
// main thread R times (CDP). Throttling reaches the main thread only, not the
// show's worker, nor the browser's other processes, so a throttled run's CPU
// says nothing of a slow phone: it prints the main threads' figures alone.
// The desktop is a 1280x720 window at full speed; --device measures only the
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
const throttle = Number(args.throttle || 1);
const SETTLE_MS = 3000;

const allDevices = [
  { id: 'phone', name: `phone 390x844, DPR 3${throttle > 1 ? `, main thread / ${throttle}` : ''}`, throttle,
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
// The floor: a canvas filling the window at its device pixels, one pixel of
// it changed a display tick: what any canvas animation costs this browser.
fs.mkdirSync(path.join(site, 'floor'));
fs.writeFileSync(path.join(site, 'floor', 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
canvas { position: fixed; inset: 0; width: 100%; height: 100%; }</style></head>
<body><canvas></canvas><script>
const canvas = document.querySelector('canvas');
canvas.width = Math.round(innerWidth * devicePixelRatio);
canvas.height = Math.round(innerHeight * devicePixelRatio);
const g = canvas.getContext('2d');
let n = 0;
const tick = () => { g.fillStyle = n++ & 1 ? '#fff' : '#000'; g.fillRect(0, 0, 1, 1); requestAnimationFrame(tick); };
requestAnimationFrame(tick);
</script></body></html>
`);
const pages = [
  { name: 'sparkshow, exact look', path: '?seed=1234&repeat', ready: 'window.sparkshow && window.sparkshow.status().presented > 0' },
  { name: 'sparkshow, crt look', path: '?seed=1234&repeat&look=crt', ready: 'window.sparkshow && window.sparkshow.status().presented > 0' },
  { name: 'floor: 1 pixel a tick', path: 'floor/', ready: 'document.querySelector("canvas") !== null' },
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
    return { at: get('Timestamp'), task: get('TaskDuration'), cpu: chromiumCpuMs(), frames: await drawn(page) };
  };
  const start = await metrics();
  await page.waitForTimeout(seconds * 1000);
  const end = await metrics();
  await context.close();
  const frames = end.frames - start.frames;
  return {
    fps: frames / (end.at - start.at),
    taskMs: frames ? (end.task - start.task) * 1000 / frames : Infinity,
    cpuMs: frames ? (end.cpu - start.cpu) / frames : Infinity,
    problems,
  };
}

// The CPU time, in ms, of every process descended from this one (Chromium
// and all it started), from /proc: each process's utime and stime, its
// threads' included.
const TICK_MS = 1000 / 100;  // USER_HZ, 100 on Linux
function chromiumCpuMs() {
  const parents = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The name in brackets may hold spaces: the fields follow its last ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) * TICK_MS);
  }
  let total = 0;
  for (const [pid, ms] of cpu) {
    for (let p = parents.get(pid); p > 1; p = parents.get(p)) {
      if (p === process.pid) {
        total += ms;
        break;
      }
    }
  }
  return total;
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
    const byCpu = device.throttle === 1;
    const yardMain = median(yard.map((r) => r.taskMs));
    const yardCpu = median(yard.map((r) => r.cpuMs));
    const figures = (xs) => `${median(xs).toFixed(2).padStart(5)} [${xs.map((x) => x.toFixed(2)).join(' ')}]`;
    console.log(`  ${''.padEnd(22)} pictures/s; ms a picture: ${byCpu ? 'whole CPU, ' : ''}main thread; ` +
                `ratios to the yardstick's${byCpu ? '' : ' (throttled: no CPU figures)'}`);
    pages.forEach((target, i) => {
      const fps = results[i].map((r) => r.fps);
      const main = results[i].map((r) => r.taskMs);
      const cpu = results[i].map((r) => r.cpuMs);
      const ratio = i === pages.length - 1 ? ''
        : `; ${byCpu ? `${(median(cpu) / yardCpu).toFixed(2)} cpu, ` : ''}${(median(main) / yardMain).toFixed(2)} main`;
      console.log(`  ${target.name.padEnd(22)} ${median(fps).toFixed(1).padStart(5)} ` +
                  `[${fps.map((x) => x.toFixed(1)).join(' ')}]; ` +
                  `${byCpu ? `${figures(cpu)}, ` : ''}${figures(main)}${ratio}`);
      const problems = [...new Set(results[i].flatMap((r) => r.problems))];
      for (const p of problems) console.log(`    console: ${p}`);
    });
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(site, { recursive: true, force: true });
}
