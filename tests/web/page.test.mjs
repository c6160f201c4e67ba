// Browser tests of the web page, in headless Chromium through playwright-core.
//
//   node page.test.mjs --page DIR --package TGZ --recorder PATH
//
// DIR holds the built page (index.html, sparkshow.js, sparkshow.wasm); TGZ is
// the <spark-show> element's package (make npm); PATH is sparkshow-record,
// whose pictures the page's and the element's must equal pixel for pixel.
// Exits 77 (skipped) when no Chromium is found.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { parseArgs } from 'node:util';

import { findChromium, launchBrowser, openPage, serve, waitFor } from './browser.mjs';
import { readPng } from './png.mjs';
import { FRAME_MS, HEIGHT, WIDTH, assertSamePicture, picture, recordedPicture, runToFrame, status, ticks } from './show.mjs';

const { values: args } = parseArgs({
  options: { page: { type: 'string' }, package: { type: 'string' }, recorder: { type: 'string' } },
});
if (!args.page || !fs.existsSync(path.join(args.page, 'index.html')) || !args.package || !fs.existsSync(args.package)) {
  console.error('usage: node page.test.mjs --page DIR --package TGZ --recorder PATH (DIR: the built page, TGZ: its package)');
  process.exit(2);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log('skipped: no Chromium (set SPARKSHOW_CHROMIUM or put chromium on PATH)');
  process.exit(77);
}

const MAGENTA = [0xff, 0x55, 0xff];  // colour 13, the finale's letters

let browser;
let server;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'sparkshow-web-'));
  server = await serve(args.page);
  browser = await launchBrowser(chromiumPath);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A page for one test; its console errors and off-loopback requests are checked
// when the test closes it.
async function open(query = '', options = {}) {
  return openPage(browser, server.url + query, options);
}

async function close(visit) {
  await visit.context.close();
  assert.deepEqual(visit.errors, [], 'console errors');
  for (const url of visit.requests) {
    // A blob's address names the origin that made it.
    assert.equal(new URL(url.replace(/^blob:/, '')).hostname, '127.0.0.1', `request off the loopback: ${url}`);
  }
}

// Turns the fake display (60 Hz, or four frames a tick while far from the
// goal) until `done(status)` or `limit` ticks.
async function runUntil(page, done, limit = 20000) {
  for (let used = 0; used < limit;) {
    const s = await status(page);
    if (done(s)) return s;
    await ticks(page, 25, 4 * FRAME_MS);
    used += 25;
  }
  throw new Error(`gave up after ${limit} ticks: ${JSON.stringify(await status(page))}`);
}

function recorderPicture(name, recorderArgs) {
  return recordedPicture(args.recorder, path.join(scratch, name), recorderArgs);
}

// The recorder's picture at width x height (the page's canvas in device
// pixels), RGBA, in the exact, crt or long look: every host's picture of
// that frame at that size.
function recorderPictureAt(name, recorderArgs, width, height, look = 'exact') {
  assert.ok(args.recorder && fs.existsSync(args.recorder), `sparkshow-record not built (${args.recorder})`);
  const file = path.join(scratch, name);
  execFileSync(args.recorder, [...recorderArgs, '--png', file, '--size', `${width}x${height}`, '--look', look, '--quiet']);
  const png = readPng(file);
  assert.deepEqual([png.width, png.height], [width, height]);
  return png.rgba;
}

// The sharp rule every host scales by, written out again for sizes the
// recorder does not write (odd ones): along an axis at least the screen's
// size, enlarged k times with nearest pixels (k the least whole number that
// reaches it), then linearly filtered, weights in 256ths, each channel
// rounded down, across first, then down; along a smaller axis each pixel the
// brightest of the screen pixels whose centres fall inside it.
function sharpAxis(source, target) {
  const first = new Array(target).fill(0);
  const weight = new Array(target).fill(0);
  const last = new Array(target).fill(0);
  const pooled = target < source;
  if (pooled) {
    let previous = -1;
    for (let s = 0; s < source; s++) {
      const d = Math.floor(((2 * s + 1) * target) / (2 * source));
      if (d !== previous) first[d] = s;
      last[d] = s;
      previous = d;
    }
    return { first, weight, last, pooled };
  }
  const k = Math.max(1, Math.ceil(target / source));
  const big = k * source;
  const den = 2 * target;
  for (let d = 0; d < target; d++) {
    const num = (2 * d + 1) * big - target;
    let i = num > 0 ? Math.floor(num / den) : 0;
    let rem = num > 0 ? num % den : 0;
    if (i >= big - 1) { i = big - 1; rem = 0; }
    let a = Math.floor(i / k);
    let w = 0;
    if (rem > 0 && Math.floor((i + 1) / k) !== a) {
      w = Math.floor((rem * 256 + den / 2) / den);
      if (w >= 256) { a++; w = 0; }
    }
    first[d] = a;
    weight[d] = w;
    last[d] = a + (w > 0 ? 1 : 0);
  }
  return { first, weight, last, pooled };
}

// The 640x350 RGBA picture by that rule at width x height, in the largest
// 4:3 rectangle (sides rounded to nearest), centred between black bars.
function scaleSharp(rgba, width, height) {
  let pw = width;
  let ph = height;
  if (width * 3 >= height * 4) pw = Math.min(width, Math.max(1, Math.floor((height * 8 + 3) / 6)));
  else ph = Math.min(height, Math.max(1, Math.floor((width * 6 + 4) / 8)));
  const px = Math.floor((width - pw) / 2);
  const py = Math.floor((height - ph) / 2);
  const across = sharpAxis(WIDTH, pw);
  const down = sharpAxis(HEIGHT, ph);
  const bright = (p) => p[0] + p[1] + p[2];
  const mix = (a, wa, b, wb) => [0, 1, 2].map((c) => Math.floor((a[c] * wa + b[c] * wb) / 256));
  const at = (x, y) => { const i = (y * WIDTH + x) * 4; return [rgba[i], rgba[i + 1], rgba[i + 2]]; };
  const row = (sy) => {
    const out = [];
    for (let u = 0; u < pw; u++) {
      if (across.pooled) {
        let best = at(across.first[u], sy);
        for (let sx = across.first[u] + 1; sx <= across.last[u]; sx++) {
          if (bright(at(sx, sy)) > bright(best)) best = at(sx, sy);
        }
        out.push(best);
      } else {
        const w = across.weight[u];
        const a = at(across.first[u], sy);
        out.push(w === 0 ? a : mix(a, 256 - w, at(across.first[u] + 1, sy), w));
      }
    }
    return out;
  };
  const rows = [];
  for (let sy = 0; sy < HEIGHT; sy++) rows.push(row(sy));
  const out = Buffer.alloc(width * height * 4);
  for (let i = 3; i < out.length; i += 4) out[i] = 255;
  for (let v = 0; v < ph; v++) {
    const a = rows[down.first[v]];
    for (let u = 0; u < pw; u++) {
      let p = a[u];
      if (down.pooled) {
        for (let sy = down.first[v] + 1; sy <= down.last[v]; sy++) {
          if (bright(rows[sy][u]) > bright(p)) p = rows[sy][u];
        }
      } else if (down.weight[v] !== 0) {
        p = mix(p, 256 - down.weight[v], rows[down.first[v] + 1][u], down.weight[v]);
      }
      const o = ((py + v) * width + px + u) * 4;
      out[o] = p[0];
      out[o + 1] = p[1];
      out[o + 2] = p[2];
    }
  }
  return out;
}

function recorderFrames(recorderArgs) {
  const trace = execFileSync(args.recorder, [...recorderArgs, '--trace', '-', '--quiet']).toString();
  return trace.split('\n').filter((line) => /^\d+ /.test(line)).length;
}

// The visible canvas is drawn by the show's worker and reaches the page a
// moment after the worker has answered: it is read until it shows `expected`
// (or, failing that, for longer than any frame takes), then compared.
async function assertShownPicture(page, expected, what, width, of = null) {
  const end = Date.now() + 10000;
  let shown;
  do {
    shown = await picture(page, { screen: true, of });
    if (shown.length === expected.length && shown.every((v, i) => (i & 3) === 3 || v === expected[i])) break;
    await new Promise((done) => setTimeout(done, 50));
  } while (Date.now() < end);
  assertSamePicture(shown, expected, what, width);
}

function countColour(rgba, [r, g, b], x0, x1, y0, y1) {
  let n = 0;
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      const i = (y * WIDTH + x) * 4;
      if (rgba[i] === r && rgba[i + 1] === g && rgba[i + 2] === b) n++;
    }
  }
  return n;
}

// Records, for each keydown, whether the page kept the browser from acting on it.
async function watchKeys(page) {
  await page.evaluate(() => {
    window.__prevented = {};
    window.addEventListener('keydown', (e) => { window.__prevented[e.code] = e.defaultPrevented; });
  });
}

describe('page', () => {
  test('the three files come to at most 72 KB gzipped', () => {
    const names = ['index.html', 'sparkshow.js', 'sparkshow.wasm'];
    const sizes = names.map((n) => zlib.gzipSync(fs.readFileSync(path.join(args.page, n)), { level: 9 }).length);
    const total = sizes.reduce((a, b) => a + b, 0);
    assert.ok(total <= 72 * 1024, `gzipped ${names.map((n, i) => `${n} ${sizes[i]}`).join(', ')}: ${total} bytes`);
  });

  test('loads from a static server, runs paced in real time, fits the window', async () => {
    const s = await open('', { viewport: { width: 1000, height: 600 } });
    const { page } = s;
    assert.equal(await page.title(), 'sparkshow');
    assert.deepEqual([await page.isVisible('#hint .touch'), await page.isVisible('#hint .keys')], [false, true]);
    // The worker loads the page's script again; the wasm is loaded once, by it.
    const files = s.requests.map((u) => new URL(u).pathname).sort();
    assert.deepEqual([...new Set(files)], ['/', '/sparkshow.js', '/sparkshow.wasm']);
    assert.equal(files.filter((f) => f === '/sparkshow.wasm').length, 1);

    // The show goes on, never faster than 60 frames a second. A busy machine
    // may slow it down (the page drops time it could not keep up with), and
    // it may catch up on up to six frames it was behind when we started.
    const clock = () => page.evaluate(() => ({ now: performance.now(), ...window.sparkshow.status() }));
    const start = await clock();
    await waitFor(page, (frames) => window.sparkshow.status().frames >= frames, start.frames + 60);
    const later = await clock();
    assert.equal(later.running, true);
    assert.equal(later.videoMode, 0x10);
    const ran = later.frames - start.frames;
    const most = (later.now - start.now) / FRAME_MS + 6 + 2;
    assert.ok(ran >= 60 && ran <= most, `${ran} frames in ${Math.round(later.now - start.now)} ms`);

    // 4:3, as large as the window allows, centred; again after a resize.
    const rect = () => page.evaluate(() => {
      const r = document.querySelector('spark-show').shadowRoot.querySelector('canvas').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    });
    assert.deepEqual(await rect(), [100, 0, 800, 600]);
    await page.setViewportSize({ width: 600, height: 900 });
    await waitFor(page, () => document.querySelector('spark-show').shadowRoot.querySelector('canvas').getBoundingClientRect().width === 600);
    assert.deepEqual(await rect(), [0, 225, 600, 450]);
    // The canvas is drawn at the rectangle's size in device pixels (its new
    // size reaches the page with the worker's next picture).
    await waitFor(page, () => document.querySelector('spark-show').shadowRoot.querySelector('canvas').width === 600);
    assert.deepEqual(await page.evaluate(() => [document.querySelector('spark-show').shadowRoot.querySelector('canvas').width,
                                                document.querySelector('spark-show').shadowRoot.querySelector('canvas').height]), [600, 450]);
    await close(s);
  });

  test('on phones and tablets the picture fills the viewport at 4:3, pixel for pixel, turned either way', async () => {
    const screen = recorderPicture('device-600.png', ['--seed', '1234', '--frames', '600']);
    // The rule written out is the recorder's, bars included.
    assertSamePicture(scaleSharp(screen, 700, 526),
                      recorderPictureAt('rule-700x526.png', ['--seed', '1234', '--frames', '600'], 700, 526),
                      'the sharp rule at 700x526', 700);
    const devices = [
      { name: 'phone, DPR 3', width: 390, height: 844, deviceScaleFactor: 3 },
      { name: 'phone, DPR 2', width: 360, height: 740, deviceScaleFactor: 2 },
      { name: 'tablet, DPR 2', width: 800, height: 1280, deviceScaleFactor: 2 },
    ];
    // Where the canvas is, how large it is drawn, and whether the page scrolls.
    const geometry = (page) => page.evaluate(() => {
      const c = document.querySelector('spark-show').shadowRoot.querySelector('canvas');
      const r = c.getBoundingClientRect();
      const root = document.scrollingElement;
      return { rect: [r.left, r.top, r.width, r.height], canvas: [c.width, c.height],
               view: [innerWidth, innerHeight], scroll: [root.scrollWidth, root.scrollHeight] };
    });
    for (const d of devices) {
      const s = await open('?seed=1234&frames=600', {
        fakeDisplay: true, viewport: { width: d.width, height: d.height },
        device: { deviceScaleFactor: d.deviceScaleFactor, isMobile: true, hasTouch: true },
      });
      await runUntil(s.page, (st) => !st.running);
      for (const [w, h] of [[d.width, d.height], [d.height, d.width]]) {
        const what = `${d.name}, ${w}x${h}`;
        await s.page.setViewportSize({ width: w, height: h });
        const ratio = d.deviceScaleFactor;
        const deviceWidth = Math.floor(Math.min(w, h * 4 / 3) * ratio);
        const size = [deviceWidth, Math.floor(deviceWidth * 3 / 4)];
        await waitFor(s.page, (want) => document.querySelector('spark-show').shadowRoot.querySelector('canvas').width === want, size[0]);
        const g = await geometry(s.page);
        assert.deepEqual(g.view, [w, h], `${what}: the layout viewport`);
        assert.ok(g.scroll[0] <= w && g.scroll[1] <= h, `${what}: scrolls (${g.scroll})`);
        const [left, top, width, height] = g.rect;
        assert.ok(left >= 0 && top >= 0 && left + width <= w + 1e-3 && top + height <= h + 1e-3,
                  `${what}: ${g.rect} leaves the viewport`);
        assert.ok(width >= 0.9 * w || height >= 0.9 * h, `${what}: ${g.rect} is small`);
        // One canvas pixel a device pixel (layout keeps sizes in 1/64 CSS pixels).
        assert.deepEqual(g.canvas, size, what);
        assert.ok(Math.abs(width * ratio - size[0]) < 0.1 && Math.abs(height * ratio - size[1]) < 0.1,
                  `${what}: ${g.rect} at ${ratio} device pixels a pixel`);
        // The recorder writes even sizes only: the odd ones by the rule itself.
        const even = size[0] % 2 === 0 && size[1] % 2 === 0;
        const expected = even
          ? recorderPictureAt(`device-${size[0]}x${size[1]}.png`, ['--seed', '1234', '--frames', '600'], size[0], size[1])
          : scaleSharp(screen, size[0], size[1]);
        await assertShownPicture(s.page, expected, what, size[0]);
      }
      assert.deepEqual(s.warnings, [], `${d.name}: console warnings`);
      await close(s);
    }
  });

  test('waits on a fake display see what comes after their first check', async () => {
    const s = await open('?seed=1', { fakeDisplay: true });
    await s.page.evaluate(() => { setTimeout(() => { window.__later = true; }, 200); });
    await waitFor(s.page, () => window.__later === true);
    await close(s);
  });

  test('with ?seed the picture after N frames is the recorder\'s', async () => {
    // The second at a size whose picture grows the program's memory when the
    // exact picture is first asked for.
    for (const c of [{ seed: 1234, frames: 600 }, { seed: 2718, frames: 450, viewport: { width: 1024, height: 768 } }]) {
      const s = await open(`?seed=${c.seed}&frames=${c.frames}`, { fakeDisplay: true, viewport: c.viewport });
      const end = await runUntil(s.page, (st) => !st.running);
      assert.equal(end.frames, c.frames);  // the frame shown: the run stopped before the next
      assert.equal(end.exitStatus, -1);
      const name = `seed-${c.seed}-${c.frames}.png`;
      assertSamePicture(await picture(s.page), recorderPicture(name, ['--seed', `${c.seed}`, '--frames', `${c.frames}`]),
                        `seed ${c.seed} frame ${c.frames}`);
      await close(s);
    }
  });

  test('?look=crt and ?look=long show the recorder\'s pictures; without it the page is exact', async () => {
    // A 640x480 window: the crt look is drawn at 640x480 device pixels, the
    // size of the recorder's 4:3 pictures.
    const viewport = { width: 640, height: 480 };
    const s = await open('?seed=1234&frames=600&look=crt', { fakeDisplay: true, viewport });
    const end = await runUntil(s.page, (st) => !st.running);
    assert.equal(end.frames, 600);
    assert.equal(await s.page.evaluate(() => window.sparkshow.options.look), 'crt');
    const size = await s.page.evaluate(() => [document.querySelector('spark-show').shadowRoot.querySelector('canvas').width,
                                              document.querySelector('spark-show').shadowRoot.querySelector('canvas').height]);
    assert.deepEqual(size, [640, 480]);
    execFileSync(args.recorder, ['--seed', '1234', '--frames', '600', '--look', 'crt', '--png',
                                 path.join(scratch, 'crt-600.png'), '--quiet']);
    const expected = readPng(path.join(scratch, 'crt-600.png'));
    assert.deepEqual([expected.width, expected.height], size);
    await assertShownPicture(s.page, expected.rgba, 'crt frame 600', 640);
    await close(s);
    // At another size, the recorder's crt picture at that size.
    const wide = await open('?seed=1234&frames=600&look=crt', { fakeDisplay: true, viewport: { width: 1000, height: 600 } });
    await runUntil(wide.page, (st) => !st.running);
    const wideSize = await wide.page.evaluate(() => [document.querySelector('spark-show').shadowRoot.querySelector('canvas').width,
                                                     document.querySelector('spark-show').shadowRoot.querySelector('canvas').height]);
    assert.deepEqual(wideSize, [800, 600]);
    await assertShownPicture(wide.page, recorderPictureAt('crt-600-800.png', ['--seed', '1234', '--frames', '600'], 800, 600, 'crt'),
                             'crt frame 600 at 800x600', 800);
    await close(wide);

    // The long look, the recorder's long picture at that size.
    const trails = await open('?seed=1234&frames=600&look=long', { fakeDisplay: true, viewport });
    await runUntil(trails.page, (st) => !st.running);
    assert.equal(await trails.page.evaluate(() => window.sparkshow.options.look), 'long');
    await assertShownPicture(trails.page, recorderPictureAt('long-600.png', ['--seed', '1234', '--frames', '600'], 640, 480, 'long'),
                             'long frame 600', 640);
    await close(trails);

    // An unknown look is the exact one, with a warning.
    const e = await open('?seed=1234&frames=600&look=tv', { fakeDisplay: true, viewport });
    await runUntil(e.page, (st) => !st.running);
    assert.equal(await e.page.evaluate(() => window.sparkshow.options.look), 'exact');
    assertSamePicture(await picture(e.page), recorderPicture('seed-600-exact.png', ['--seed', '1234', '--frames', '600']),
                      'exact frame 600');
    await close(e);
  });

  test('?tile=2x1+1+0 fills the window with its part of the wall, the recorder\'s screen', async () => {
    // A 1000x600 window is the right screen of two: its canvas the whole
    // window (not the 800x600 of a screen alone), showing the right half of
    // the picture across the 2000x600 wall.
    const viewport = { width: 1000, height: 600 };
    const s = await open('?seed=1234&frames=600&tile=2x1+1+0', { fakeDisplay: true, viewport });
    await runUntil(s.page, (st) => !st.running);
    assert.equal(await s.page.evaluate(() => window.sparkshow.options.tile), true);
    const size = await s.page.evaluate(() => {
      const canvas = document.querySelector('spark-show').shadowRoot.querySelector('canvas');
      return [canvas.width, canvas.height];
    });
    assert.deepEqual(size, [1000, 600]);
    await assertShownPicture(s.page, recorderPictureAt('tile-600.png', ['--seed', '1234', '--frames', '600', '--tile', '2x1+1+0'], 1000, 600),
                             'the right screen at frame 600', 1000);
    await close(s);
  });

  test('a key starts the finale, which spells THE END as the recorder does, then ends', async () => {
    // Stopped while the letters hover.
    const s = await open('?seed=1234&frames=900', { fakeDisplay: true });
    await watchKeys(s.page);
    await runToFrame(s.page, 300);
    await s.page.keyboard.press('x');
    assert.equal(await s.page.evaluate(() => window.__prevented.KeyX), true);
    assert.equal((await status(s.page)).keysPushed, 1);
    const stopped = await runUntil(s.page, (st) => !st.running);
    assert.ok(stopped.letterPauses > 0, 'letters spelled');
    const shown = await picture(s.page);
    // The key joins the queue before frame 301 begins: the recorder's --key 301:120.
    assertSamePicture(shown, recorderPicture('finale-900.png', ['--seed', '1234', '--key', '301:120', '--frames', '900']),
                      'finale at frame 900');
    const letters = countColour(shown, MAGENTA, 64, 562, 146, 211);
    assert.ok(letters >= 300, `${letters} magenta pixels in the letters' area`);
    await close(s);

    // To the end: text mode, status 0, after as many frames as the recorder's run.
    const t = await open('?seed=1234', { fakeDisplay: true });
    await runToFrame(t.page, 300);
    await t.page.keyboard.press('x');
    const end = await runUntil(t.page, (st) => !st.running);
    assert.equal(end.exitStatus, 0);
    assert.equal(end.videoMode, 0x03);
    assert.equal(end.frames, recorderFrames(['--seed', '1234', '--key', '301:120']));
    assert.equal(await t.page.isVisible('spark-show button'), true);
    await close(t);
  });

  test('Escape ends the program on the last picture; Play starts over', async () => {
    const s = await open('?seed=1234', { fakeDisplay: true });
    const { page } = s;
    assert.equal(await page.isVisible('spark-show button'), false);
    await runToFrame(page, 120);
    await page.keyboard.press('Escape');
    const end = await runUntil(page, (st) => !st.running);
    assert.equal(end.exitStatus, 0);
    assert.equal(end.videoMode, 0x10);  // the graphics screen stays
    assertSamePicture(await picture(page), recorderPicture('escape.png', ['--seed', '1234', '--key', '121:27']),
                      'last picture');
    assert.equal(await page.isVisible('spark-show button'), true);

    // Enter on the element's Play starts the show again; its auto-repeat is no key for it.
    await page.focus('spark-show button');
    await page.keyboard.down('Enter');
    await page.keyboard.down('Enter');
    await page.keyboard.up('Enter');
    assert.equal(await page.isVisible('spark-show button'), false);
    const again = await status(page);
    assert.equal(again.running, true);
    assert.equal(again.frames, 1);
    assert.equal(again.keysPushed, 0);
    await runToFrame(page, 600);
    assertSamePicture(await picture(page), recorderPicture('seed-600b.png', ['--seed', '1234', '--frames', '600']),
                      'frame 600 of the second run');
    await close(s);
  });

  test('keys: mapped keys reach the show; the page keeps full screen and modifiers', async () => {
    const s = await open('?seed=1', { fakeDisplay: true });
    const { page } = s;
    await watchKeys(page);
    for (const key of ['F11', 'Shift', 'Control', 'Alt+Enter']) await page.keyboard.press(key);
    let st = await status(page);
    assert.equal(st.keysPushed, 0);
    const prevented = await page.evaluate(() => window.__prevented);
    assert.equal(prevented.F11, true);
    assert.equal(prevented.Enter, true);
    assert.equal(prevented.ShiftLeft, false);
    await page.keyboard.press('ArrowDown');
    st = await status(page);
    assert.equal(st.keysPushed, 1);
    assert.equal(st.keysWaiting, 1);  // one keystroke: 0 and the scan code
    assert.equal(await page.evaluate(() => window.__prevented.ArrowDown), true);

    // What each keydown becomes: the DOS code * 256 + scan code, or nothing.
    const cases = [
      [{ code: 'KeyX', key: 'x' }, 120 * 256],
      [{ code: 'KeyX', key: 'X', shiftKey: true }, 88 * 256],
      [{ code: 'Enter', key: 'Enter' }, 13 * 256],
      [{ code: 'F1', key: 'F1' }, 0x3b],
      [{ code: 'Numpad8', key: 'ArrowUp' }, 0x48],  // Num Lock off
      [{ code: 'Numpad8', key: '8' }, 56 * 256],
      [{ code: 'KeyA', key: 'a', ctrlKey: true }, 1 * 256],
      [{ code: 'KeyQ', key: 'a', ctrlKey: true }, 1 * 256],  // the letter the layout puts there
      [{ code: 'KeyX', key: '≈', altKey: true }, 0x2d],  // no letter with Alt: the key's place
      [{ code: 'Digit1', key: '1', altKey: true }, 0x78],
      [{ code: 'Digit2', key: '@', ctrlKey: true, altKey: true }, 64 * 256],  // AltGr
      [{ code: 'KeyE', key: 'é' }, 130 * 256],  // code page 437
      [{ code: 'KeyE', key: '€' }, null],
      [{ code: 'Digit1', key: '1', ctrlKey: true }, null],
      [{ code: 'KeyR', key: 'r', metaKey: true }, null],  // the system's shortcut
      [{ code: 'KeyR', key: 'r', ctrlKey: true }, null],  // the browser's: reload
      [{ code: 'F5', key: 'F5' }, null],
      [{ code: 'F12', key: 'F12' }, null],  // developer tools
      [{ code: 'KeyI', key: 'I', ctrlKey: true, shiftKey: true }, null],
      [{ code: 'ArrowLeft', key: 'ArrowLeft', altKey: true }, null],  // history
      [{ code: 'F10', key: 'F10' }, 0x44],
      [{ code: 'KeyF', key: 'f', ctrlKey: true }, 6 * 256],
      [{ code: 'PrintScreen', key: 'PrintScreen' }, null],
    ];
    // A keydown from the page's script: whether the page kept it from the
    // browser, how many keys the show was given, and the status after it.
    const keydown = async (init) => {
      const was = await status(page);
      const prevented = await page.evaluate((i) => {
        const event = new KeyboardEvent('keydown', { ...i, bubbles: true, cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      }, init);
      const now = await status(page);
      return { prevented, given: now.keysPushed + now.keysDropped - (was.keysPushed + was.keysDropped), now };
    };
    for (const [init, expected] of cases) {
      const { prevented: wasPrevented, given, now } = await keydown(init);
      const what = JSON.stringify(init);
      assert.equal(given, expected === null ? 0 : 1, what);
      assert.equal(wasPrevented, expected !== null, what);
      if (expected !== null) assert.equal(now.lastKey, expected, what);
    }

    // The show reads nothing while the display stands still: the keyboard
    // buffer fills at 15 keystrokes, and a key beyond them is the show's but lost.
    for (let n = 0; n < 20 && (await status(page)).keysWaiting < 15; n++) await page.keyboard.press('y');
    st = await status(page);
    assert.equal(st.keysWaiting, 15);
    assert.equal(st.keysDropped, 0);
    await page.keyboard.press('z');
    st = await status(page);
    assert.equal(st.keysWaiting, 15);
    assert.equal(st.keysDropped, 1);
    assert.equal(st.lastKey, 122 * 256);
    assert.equal(await page.evaluate(() => window.__prevented.KeyZ), true);

    // The page decides whether the browser may act on a key before the show's
    // worker hears of it: it keeps exactly the keys the show takes (lost to
    // the full buffer now, but taken). Every named key but Escape, typed
    // characters in and out of the PC's character set, Ctrl and Alt with
    // letters, digits and others, and keys the show has no use for.
    const named = ['Enter', 'NumpadEnter', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
                   'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
                   ...Array.from({ length: 10 }, (_, i) => `F${i + 1}`), 'F12'];
    const typed = [...' ~aZ09', ...Array.from({ length: 96 }, (_, i) => String.fromCharCode(0xa0 + i)),
                   ...'ƒ₧αΩ∞░█√■€Жあ', '😀'];
    const sweep = [
      ...named.map((code) => ({ code, key: code })),
      ...named.map((code) => ({ code: 'Numpad8', key: code })),
      ...typed.map((key) => ({ code: 'KeyE', key })),
      ...typed.map((key) => ({ code: 'Digit2', key, ctrlKey: true, altKey: true })),
      ...['a', 'Q', '1', '≈', 'å'].flatMap((key) => [
        { code: 'KeyQ', key, ctrlKey: true }, { code: 'Digit3', key, ctrlKey: true },
        { code: 'KeyQ', key, altKey: true }, { code: 'Digit3', key, altKey: true },
        { code: 'Minus', key, ctrlKey: true }, { code: 'Minus', key, altKey: true }]),
      ...['ShiftLeft', 'ControlRight', 'CapsLock', 'NumLock', 'ScrollLock', 'Pause', 'ContextMenu',
          'AudioVolumeUp', 'Unidentified'].map((code) => ({ code, key: code })),
      { code: 'KeyE', key: 'Dead' }, { code: 'KeyE', key: 'ab' },
    ];
    const disagree = [];
    for (const init of sweep) {
      const { prevented, given } = await keydown(init);
      if (given !== (prevented ? 1 : 0)) disagree.push(`${JSON.stringify(init)}: taken ${given}, kept ${prevented}`);
    }
    assert.deepEqual(disagree, []);
    // Both sides of the rule: some keys of the sweep are the show's, some not.
    const st2 = await status(page);
    assert.ok(st2.keysDropped - st.keysDropped > 200 && st2.keysDropped - st.keysDropped < sweep.length,
              `${st2.keysDropped - st.keysDropped} of ${sweep.length} keys taken`);
    await close(s);
  });

  test('on a touch screen a tap is a key, a long press or a two-finger tap is Escape', async () => {
    const phone = { viewport: { width: 390, height: 844 },
                    device: { deviceScaleFactor: 3, isMobile: true, hasTouch: true } };
    const SPACE = 32 * 256;
    const ESCAPE = 27 * 256;
    // Touches through the browser's own input (CDP), at CSS pixels over the picture.
    const touch = async (page, cdp, type, points) => {
      await cdp.send('Input.dispatchTouchEvent', {
        type, touchPoints: points.map(([x, y], id) => ({ x, y, id })),
      });
    };
    const tap = async (page, cdp, fingers) => {
      await touch(page, cdp, 'touchStart', fingers);
      await touch(page, cdp, 'touchEnd', []);
    };
    const cases = [
      // Two taps: the finale, then its restart, as the recorder's two keys.
      { what: 'taps', frames: 900, keys: [[300, [[195, 420]]], [420, [[100, 500]]]], last: SPACE,
        recorder: ['--key', '301:32', '--key', '421:32'], letters: true },
      { what: 'a two-finger tap', frames: 0, keys: [[120, [[150, 420], [250, 420]]]], last: ESCAPE,
        recorder: ['--key', '121:27'] },
      { what: 'a long press', frames: 0, keys: [[120, 'hold']], last: ESCAPE, recorder: ['--key', '121:27'] },
    ];
    for (const c of cases) {
      const s = await open('?seed=1234' + (c.frames ? `&frames=${c.frames}` : ''), { fakeDisplay: true, ...phone });
      const { page } = s;
      const cdp = await page.context().newCDPSession(page);
      await page.evaluate(() => {
        window.__toggles = 0;
        Element.prototype.requestFullscreen = function () { window.__toggles++; return Promise.resolve(); };
      });
      for (const [frame, fingers] of c.keys) {
        await runToFrame(page, frame);
        const before = (await status(page)).keysPushed;
        if (fingers === 'hold') {
          // Escape comes while the finger is still down; lifting it adds nothing.
          await touch(page, cdp, 'touchStart', [[195, 420]]);
          await waitFor(page, (n) => window.sparkshow.status().keysPushed > n, before);
          await touch(page, cdp, 'touchEnd', []);
        } else {
          await tap(page, cdp, fingers);
        }
        const st = await status(page);
        assert.equal(st.keysPushed, before + 1, `${c.what}: one key at frame ${frame}`);
        assert.equal(st.lastKey, c.last, c.what);
      }
      const end = await runUntil(page, (st) => !st.running);
      assert.equal(end.exitStatus, c.frames ? -1 : 0, c.what);
      assert.equal(end.keysPushed, c.keys.length, c.what);
      if (c.letters) assert.ok(end.letterPauses > 0, `${c.what}: the finale's letters`);
      const recorderArgs = ['--seed', '1234', ...c.recorder, ...(c.frames ? ['--frames', String(c.frames)] : [])];
      assertSamePicture(await picture(page), recorderPicture(`touch-${c.keys.length}-${c.last}.png`, recorderArgs), c.what);
      // Taps make no double-click: full screen stays as it was.
      assert.equal(await page.evaluate(() => window.__toggles), 0, c.what);
      assert.deepEqual(s.warnings, [], `${c.what}: console warnings`);
      await close(s);
    }

    // A tap on the speaker button is the button's: sound, and no key. The hint
    // tells of taps here (of keys on a desktop), then fades.
    const s = await open('?seed=1234', { fakeDisplay: true, ...phone });
    assert.deepEqual([await s.page.isVisible('#hint .touch'), await s.page.isVisible('#hint .keys')], [true, false]);
    await waitFor(s.page, () => getComputedStyle(document.getElementById('hint')).visibility === 'hidden');
    await s.page.tap('#sound');
    const st = await status(s.page);
    assert.equal(st.soundOn, true);
    assert.equal(st.keysPushed, 0);
    assert.deepEqual(s.warnings, [], 'console warnings');
    await close(s);
  });

  test('double-click toggles full screen without reaching the show', async () => {
    const s = await open('?seed=1', { fakeDisplay: true });
    const { page } = s;
    // Counts the page's requests to enter or leave full screen, and the
    // double-clicks that reach the speaker button.
    await page.evaluate(() => {
      window.__toggles = 0;
      window.__soundDoubleClicks = 0;
      const request = Element.prototype.requestFullscreen;
      Element.prototype.requestFullscreen = function (...a) { window.__toggles++; return request.apply(this, a); };
      const exit = Document.prototype.exitFullscreen;
      Document.prototype.exitFullscreen = function (...a) { window.__toggles++; return exit.apply(this, a); };
      document.getElementById('sound').addEventListener('dblclick', () => { window.__soundDoubleClicks++; });
    });
    await page.dblclick('spark-show canvas');
    await waitFor(page, () => document.fullscreenElement !== null);
    await page.dblclick('spark-show canvas');
    await waitFor(page, () => document.fullscreenElement === null);
    assert.equal(await page.evaluate(() => window.__toggles), 2);
    assert.equal((await status(page)).keysPushed, 0);
    // A double-click on the speaker button is the button's, not the picture's.
    await page.dblclick('#sound');
    await waitFor(page, () => window.__soundDoubleClicks === 1);
    assert.equal(await page.evaluate(() => window.__toggles), 2);
    assert.equal(await page.evaluate(() => document.fullscreenElement), null);
    await close(s);
  });

  test('the speaker clicks when the first burst opens, and sounds once turned on', async () => {
    const s = await open('?seed=1234', { fakeDisplay: true });
    const { page } = s;
    assert.equal((await status(page)).soundOn, false);
    await page.click('#sound');
    let st = await status(page);
    assert.equal(st.soundOn, true);
    assert.equal(await page.getAttribute('#sound', 'aria-pressed'), 'true');
    // The recorder's trace has the first crackle in frame 794.
    st = await runToFrame(page, 793);
    assert.equal(st.clicks, 0);
    assert.equal(st.audioPeak, 0);
    st = await runToFrame(page, 810);
    assert.ok(st.clicks > 0, 'clicks counted');
    assert.ok(st.audioPeak > 0.05, `loudest sample ${st.audioPeak}`);
    // The audio output drains what the frames queued.
    await waitFor(page, () => window.sparkshow.status().audioPlayed > 0);
    await page.click('#sound');
    assert.equal((await status(page)).soundOn, false);
    // The audio thread plays it: no deprecated ScriptProcessorNode.
    assert.deepEqual(s.warnings, [], 'console warnings');
    await close(s);
  });

  test('the frame clock runs ?fps= frames a second (60 by default) on any display, presenting once a tick', async () => {
    for (const [hz, presents, fps] of [[120, 60, 60], [60, 60, 60], [30, 30, 60], [24, 24, 60], [60, 30, 30],
                                       [60, 60, 120], [120, 120, 120]]) {
      const s = await open(fps === 60 ? '?seed=7' : `?seed=7&fps=${fps}`, { fakeDisplay: true });
      await ticks(s.page, 1, 1000 / hz);  // the clock starts at the first tick
      const start = await status(s.page);
      await ticks(s.page, hz, 1000 / hz);
      const end = await status(s.page);
      const frames = end.frames - start.frames;
      const shown = end.presented - start.presented;
      assert.ok(Math.abs(frames - fps) <= 1, `${hz} Hz at ${fps} fps: ${frames} frames in a second`);
      assert.ok(Math.abs(shown - presents) <= 1, `${hz} Hz at ${fps} fps: ${shown} pictures in a second`);
      // After a stall (a hidden tab) the show goes on from where it was, without catching up.
      await ticks(s.page, 1, 2000);
      assert.equal((await status(s.page)).frames - end.frames, 1, `${hz} Hz: frames after a stall`);
      await close(s);
    }
  });

  test('address options: good ones are used, bad ones warned about and ignored', async () => {
    // A start late next year is always still to come, whatever today's date.
    const nextYear = new Date().getUTCFullYear() + 1;
    const cases = [
      { query: '?seed=42&repeat', options: { seed: 42, repeat: true, frames: 0, look: 'exact', at: null, fps: 60, tile: false }, warnings: [] },
      { query: '?seed=65535&frames=5&repeat=0&look=crt',
        options: { seed: 65535, repeat: false, frames: 5, look: 'crt', at: null, fps: 60, tile: false }, warnings: [] },
      { query: '?seed=65536&look=exact', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['seed'] },
      { query: `?at=${nextYear}-12-31T23:59:30.45%2B01:00`, warnings: [],
        options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: Date.UTC(nextYear, 11, 31, 22, 59, 30, 450), fps: 60, tile: false } },
      { query: '?at=noon&seed=3', options: { seed: 3, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['at'] },
      { query: '?at=2026-02-30T10:00Z', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['at'] },
      { query: '?at=2026-12-31T23:59:30.456Z', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['at'] },
      { query: '?fps=30&seed=7', options: { seed: 7, repeat: false, frames: 0, look: 'exact', at: null, fps: 30, tile: false },
        warnings: [] },
      { query: '?fps=241&fps=9.5', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['fps', 'fps'] },
      // The programs' own reader: no zone beyond 23:59.
      { query: `?at=${nextYear}-06-01T00:00:00%2B24:00`,
        options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60 }, warnings: ['at'] },
      // The clock measured against the web host, but with ?clock=off.
      { query: '?clock=off&seed=5', options: { seed: 5, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, clock: false },
        warnings: [] },
      { query: '?clock=on', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60 },
        warnings: ['clock'] },
      { query: '?seed=abc&repeat=maybe&frames=-3&zoom=2&look=CRT',
        options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['seed', 'repeat', 'frames', 'zoom', 'look'] },
      // A screen of a wall, its "+" a space to the browser; one beyond its wall.
      { query: '?tile=2x1+1+0', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: true },
        warnings: [] },
      { query: '?tile=2x1+2+0', options: { seed: -1, repeat: false, frames: 0, look: 'exact', at: null, fps: 60, tile: false },
        warnings: ['tile'] },
    ];
    for (const c of cases) {
      // A shared show of next year shows nothing yet.
      const s = await open(c.query, { fakeDisplay: true, started: c.options.at === null });
      assert.deepEqual(await s.page.evaluate(() => window.sparkshow.options), { clock: true, tile: false, ...c.options }, c.query);
      assert.equal(s.warnings.length, c.warnings.length, `${c.query}: ${s.warnings.join(' | ')}`);
      c.warnings.forEach((word, i) => assert.match(s.warnings[i], new RegExp(word), c.query));
      // The page says them too, a line each; and its hint of keys shows only
      // where keys reach the show, which a shared one holds them back from.
      const shown = await s.page.evaluate(() => {
        const warning = document.getElementById('warning');
        return { warning: warning.hidden ? null : warning.textContent,
                 hint: !document.getElementById('hint').hidden };
      });
      if (c.warnings.length === 0) {
        assert.equal(shown.warning, null, c.query);
      } else {
        assert.deepEqual(shown.warning.split('\n'), s.warnings.map((w) => w.replace(/^sparkshow: /, '')), c.query);
      }
      assert.equal(shown.hint, c.options.at === null, `${c.query}: the hint of keys`);
      assert.equal((await status(s.page)).running, true, c.query);
      await close(s);
    }
  });

  // A start as ?at= takes it: UTC, with the hundredths.
  const whenText = (ms) => new Date(ms).toISOString().replace(/(\.\d\d)\dZ$/, '$1Z');
  // Where a page is, read at once: the wall clock and the frames begun.
  const where = (page) => page.evaluate(() => [performance.timeOrigin + performance.now(),
                                               window.sparkshow.status().frames]);
  // The frame a shared show begun at `at` is due at `wall` (no finale pauses yet).
  const dueAt = (at, wall) => Math.floor((wall - at) / FRAME_MS) + 1;
  // A page on its frame of the wall clock's grid: give or take a tick of a
  // loaded machine's display, and behind by up to the stage's slew limit
  // (200 ms, src/host/shared_pacer.h), as a page the machine held up shows
  // the frame due and slews back onto the grid.
  const SLEW_FRAMES = Math.ceil(200 / FRAME_MS);
  const onGrid = (frame, due) => frame - due <= 3 && due - frame <= 3 + SLEW_FRAMES;

  test('?at: two pages opened 3 s apart play the same frames at the same moments', async () => {
    const at = (Math.floor(Date.now() / 10) + 200) * 10;  // two seconds from now
    const last = 420;  // seven seconds in
    const query = `?at=${whenText(at)}&frames=${last}`;
    const a = await open(query, { started: false });
    assert.equal((await status(a.page)).presented, 0);
    assert.match(await a.page.evaluate(() => document.querySelector('spark-show').shadowRoot.querySelector('p').textContent),
                 /^The show begins in \d s(; clock [+-]?\d+ ms ± \d+ ms against this web host)?$/);
    await a.page.waitForTimeout(3000);
    const b = await open(query);
    await waitFor(b.page, () => window.sparkshow.status().frames > 1);
    for (let i = 0; i < 3; i++) {
      const [wa, fa] = await where(a.page);
      const [wb, fb] = await where(b.page);
      // Each page on its frame of the wall clock's grid.
      assert.ok(onGrid(fa, dueAt(at, wa)), `first page: frame ${fa}, due ${dueAt(at, wa)}`);
      assert.ok(onGrid(fb, dueAt(at, wb)), `second page: frame ${fb}, due ${dueAt(at, wb)}`);
      await a.page.waitForTimeout(700);
    }
    assert.equal(await a.page.evaluate(() => document.querySelector('spark-show').shadowRoot.querySelector('p').hidden), true);
    for (const v of [a, b]) await waitFor(v.page, () => !window.sparkshow.status().running);
    // Both stopped at the same frame with the recorder's picture of the show a start then seeds.
    const expected = recorderPicture('at.png', ['--at', whenText(at), '--frames', String(last)]);
    assertSamePicture(await picture(a.page), expected, 'first page');
    assertSamePicture(await picture(b.page), expected, 'second page');
    await close(a);
    await close(b);
  });

  test('?at: a page opened 20 s late joins at frame 20 * 60 + 1; keys but Escape do not reach it', async () => {
    const at = (Math.floor(Date.now() / 10) - 2000) * 10;
    const s = await open(`?at=${whenText(at)}&repeat`);
    await waitFor(s.page, () => window.sparkshow.status().frames > 1200);
    const [wall, frames] = await where(s.page);
    assert.ok(frames >= 20 * 60 + 1, `joined at frame ${frames}`);
    assert.ok(onGrid(frames, dueAt(at, wall)), `frame ${frames}, due ${dueAt(at, wall)}`);
    await s.page.keyboard.press('Space');
    assert.equal((await status(s.page)).keysPushed, 0);
    await s.page.keyboard.press('Escape');
    await waitFor(s.page, () => !window.sparkshow.status().running);
    assert.equal((await status(s.page)).exitStatus, 0);
    await close(s);
  });

  test('?at&repeat: a page opened days late joins the hour of the start\'s grid it is in', async () => {
    // Three days and twenty seconds late: the hour's show began 20 s ago.
    const hourStart = (Math.floor(Date.now() / 10) - 2000) * 10;
    const at = hourStart - 3 * 24 * 3600 * 1000;
    const s = await open(`?at=${whenText(at)}&repeat`);
    await waitFor(s.page, () => window.sparkshow.status().frames > 1200);
    const [wall, frames] = await where(s.page);
    assert.ok(onGrid(frames, dueAt(hourStart, wall)), `frame ${frames}, due ${dueAt(hourStart, wall)}`);
    await close(s);
  });

  // Hides or shows the page as a browser does a tab in the background:
  // document.hidden and visibilityState, then visibilitychange. (Headless
  // Chromium keeps every page visible, whatever its tab or window; its
  // display goes on ticking, as some browsers' do for a hidden page.)
  const setHidden = (page, hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

  test('hidden, the page runs and draws nothing however its display ticks; shown, it goes on', async () => {
    const s = await open('?seed=1234', { fakeDisplay: true });
    await runToFrame(s.page, 200);
    await setHidden(s.page, true);
    const before = await status(s.page);
    await ticks(s.page, 600);  // ten seconds of ticks
    const hidden = await status(s.page);
    assert.equal(hidden.frames, 200);
    assert.equal(hidden.presented, before.presented);
    await setHidden(s.page, false);
    await runToFrame(s.page, 201);
    assertSamePicture(await picture(s.page), recorderPicture('shown-again.png', ['--seed', '1234', '--frames', '201']),
                      'the frame after the hidden time');
    await close(s);
  });

  test('with reduced motion a page opened hidden still draws its still, and plays once shown', async () => {
    const s = await open('?seed=1234', { fakeDisplay: true, device: { reducedMotion: 'reduce' }, hidden: true });
    const still = await status(s.page);
    assert.deepEqual([still.visible, still.still, still.running, still.frames], [false, true, false, 1200]);
    assertSamePicture(await picture(s.page), recorderPicture('still-1200.png', ['--seed', '1234', '--frames', '1200']),
                      'the still, drawn hidden');
    await setHidden(s.page, false);
    await s.page.click('spark-show button');
    await runToFrame(s.page, 60);
    assertSamePicture(await picture(s.page), recorderPicture('seed-60.png', ['--seed', '1234', '--frames', '60']),
                      'frame 60 after Play');
    await close(s);
  });

  test('?at: hidden, a shared page runs nothing; shown again, it is on its grid', async () => {
    const at = (Math.floor(Date.now() / 10) - 200) * 10;  // two seconds ago
    const s = await open(`?at=${whenText(at)}&repeat`);
    await waitFor(s.page, () => window.sparkshow.status().frames > 180);
    await setHidden(s.page, true);
    const before = await status(s.page);
    await s.page.waitForTimeout(2000);
    const hidden = await status(s.page);
    assert.equal(hidden.frames, before.frames);
    assert.equal(hidden.presented, before.presented);
    await setHidden(s.page, false);
    // Until it is on its grid, give or take a tick of a loaded machine's
    // display: a page that went on from where it stood stays seconds behind.
    await waitFor(s.page, ([start, ms]) => {
      const due = Math.floor((performance.timeOrigin + performance.now() - start) / ms) + 1;
      return Math.abs(window.sparkshow.status().frames - due) <= 3;
    }, [at, FRAME_MS]);
    assert.ok((await status(s.page)).frames > before.frames + 60);
    await close(s);
  });

  test('?repeat plays the show again instead of ending it', async () => {
    const frames = recorderFrames(['--seed', '1234']);  // one performance and the finale
    const s = await open('?seed=1234&repeat&frames=' + (frames + 100), { fakeDisplay: true });
    const end = await runUntil(s.page, (st) => !st.running);
    assert.equal(end.frames, frames + 100);  // stopped by the frame limit, not ended
    assert.equal(end.exitStatus, -1);
    assert.equal(end.videoMode, 0x10);
    assertSamePicture(await picture(s.page),
                      recorderPicture('repeat.png', ['--seed', '1234', '--arg', 'c', '--frames', String(frames + 100)]),
                      'repeated show');
    await close(s);
  });

  test('with reduced motion the page starts on a still of frame 1200 and a Play control, then plays as usual', async () => {
    const s = await open('?seed=1234', { fakeDisplay: true, device: { reducedMotion: 'reduce' } });
    const { page } = s;
    const still = await status(page);
    assert.deepEqual([still.running, still.still, still.frames], [false, true, 1200]);
    assert.equal(await page.isVisible('spark-show button'), true);
    // Nothing runs on the still: ticks move no frame.
    await ticks(page, 10);
    assert.equal((await status(page)).frames, 1200);
    assertSamePicture(await picture(page), recorderPicture('still-1200.png', ['--seed', '1234', '--frames', '1200']),
                      'the still');
    await page.click('spark-show button');
    assert.equal(await page.isVisible('spark-show button'), false);
    const played = await runToFrame(page, 600);
    assert.equal(played.still, false);
    assertSamePicture(await picture(page), recorderPicture('seed-600c.png', ['--seed', '1234', '--frames', '600']),
                      'frame 600 after Play');
    await close(s);
  });
});

// A web host serving the page whose Date header runs `aheadMs` from this
// machine's clock (cut down to whole seconds, as every host does); it counts
// the HEAD requests it answered.
async function serveAhead(dir, aheadMs) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const counted = { heads: 0 };
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://h').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(dir, path.normalize(name));
    response.sendDate = false;
    response.setHeader('Date', new Date(Date.now() + aheadMs).toUTCString());
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    if (request.method === 'HEAD') counted.heads++;
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-store' });
    response.end(request.method === 'HEAD' ? undefined : fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, counted,
           close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }) };
}

// Moves the clock of whatever runs it (the page and its worker: it goes in
// at the top of the script both load) by `shiftMs`: Date and the
// performance timeline's origin, from which the display's ticks count.
const shiftClock = (shiftMs) => `(() => {
  const shift = ${shiftMs};
  const RealDate = Date;
  const realNow = RealDate.now;
  class ShiftedDate extends RealDate {
    constructor(...given) { if (given.length === 0) super(realNow() + shift); else super(...given); }
    static now() { return realNow() + shift; }
  }
  globalThis.Date = ShiftedDate;
  const origin = performance.timeOrigin + shift;
  Object.defineProperty(Performance.prototype, 'timeOrigin', { get: () => origin, configurable: true });
})();
`;

describe('clock', () => {
  test('two pages whose clocks are 400 ms behind and 300 ms ahead show the same frames once measured', async () => {
    const at = (Math.floor(Date.now() / 10) + 600) * 10;  // six seconds from now
    const query = `?at=${new Date(at).toISOString().replace(/(\.\d\d)\dZ$/, '$1Z')}&repeat`;
    const pages = [];
    for (const shiftMs of [-400, 300]) {
      const context = await browser.newContext({ viewport: { width: 640, height: 400 } });
      context.setDefaultTimeout(120000);
      await context.route('**/sparkshow.js', async (route) => {
        const response = await route.fetch();
        await route.fulfill({ response, body: shiftClock(shiftMs) + (await response.text()) });
      });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(server.url + query);
      pages.push({ context, page, shiftMs, errors });
    }
    for (const p of pages) {
      // The page's own clock is the shifted one; it measured the host's.
      assert.ok(Math.abs(await p.page.evaluate(() => Date.now()) - Date.now() - p.shiftMs) < 100);
      await waitFor(p.page, () => window.sparkshow && window.sparkshow.status().clock !== null);
      const clock = (await status(p.page)).clock;
      assert.ok(Math.abs(clock.offsetMs + p.shiftMs) <= clock.uncertaintyMs + 1,
                `shifted ${p.shiftMs} ms: ${clock.note}`);
    }
    for (const p of pages) await waitFor(p.page, () => window.sparkshow.status().frames > 60);
    // At three moments each page shows the frame due then on the true clock
    // (its own less its shift), give or take a tick of a loaded machine's
    // display; unmeasured they would be 24 and 18 frames off.
    for (let i = 0; i < 3; i++) {
      const due = [];
      for (const p of pages) {
        const [wall, frames] = await p.page.evaluate(() => [performance.timeOrigin + performance.now(),
                                                            window.sparkshow.status().frames]);
        const expected = Math.floor((wall - p.shiftMs - at) / FRAME_MS) + 1;
        assert.ok(Math.abs(frames - expected) <= 3, `shifted ${p.shiftMs} ms: frame ${frames}, due ${expected}`);
        due.push(frames - expected);
      }
      assert.ok(Math.abs(due[0] - due[1]) <= 3, `the pages are ${due[0] - due[1]} frames apart`);
      await pages[0].page.waitForTimeout(700);
    }
    for (const p of pages) {
      assert.deepEqual(p.errors, []);
      await p.context.close();
    }
  });


  test('the page measures its clock against a web host whose Date runs 730 ms ahead; ?clock=off does not', async () => {
    const host = await serveAhead(path.resolve(args.page), 730);
    try {
      const at = Date.now() + 3600 * 1000;  // a countdown to watch
      const whenText = new Date(at).toISOString().replace(/\.\d+Z$/, 'Z');
      const s = await openPage(browser, `${host.url}?at=${whenText}`, { started: false });
      await waitFor(s.page, () => window.sparkshow.status().clock !== null);
      const clock = (await status(s.page)).clock;
      assert.equal(clock.problem, undefined, clock.problem);
      assert.ok(Math.abs(clock.offsetMs - 730) <= 25, `offset ${clock.offsetMs} ms`);
      assert.ok(Math.abs(clock.offsetMs - 730) <= clock.uncertaintyMs,
                `offset ${clock.offsetMs} ms ± ${clock.uncertaintyMs} ms`);
      assert.ok(host.counted.heads >= 2);
      console.log(`# clock: ${clock.note} (true +730 ms), round trip ${clock.roundTripMs.toFixed(1)} ms, ` +
                  `${host.counted.heads} requests`);
      // The countdown says it.
      await waitFor(s.page, () => /; clock /.test(document.querySelector('spark-show').shadowRoot.querySelector('p').textContent));
      const message = await s.page.evaluate(() => document.querySelector('spark-show').shadowRoot.querySelector('p').textContent);
      assert.match(message, /^The show begins in \d+ s; clock \+7\d\d ms ± \d+ ms against this web host$/);
      assert.ok(message.endsWith(clock.note), message);
      await close(s);

      // ?clock=off: the device's clock, no request for the host's.
      const heads = host.counted.heads;
      const off = await openPage(browser, `${host.url}?clock=off`);
      await waitFor(off.page, () => window.sparkshow.status().frames > 60);
      assert.equal((await status(off.page)).clock, null);
      assert.equal(host.counted.heads, heads);
      await close(off);
    } finally {
      await host.close();
    }
  });
});

// The element's package, installed from its .tgz into an empty folder as a
// user would (it has no dependencies: offline), and pages of its own there
// that import it.
describe('element', () => {
  let folder;
  let site;
  let cdn;
  const pages = {};

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sparkshow-package-'));
    fs.copyFileSync(args.package, path.join(folder, path.basename(args.package)));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error',
                         `./${path.basename(args.package)}`], { cwd: folder, stdio: ['ignore', 'ignore', 'inherit'] });
    // A page of two elements; `extra` goes after them.
    const write = (name, body) => {
      fs.writeFileSync(path.join(folder, name), `<!doctype html><meta charset="utf-8"><title>elements</title><link rel="icon" href="data:,">
<style>body { margin: 0 } spark-show { width: 640px; height: 480px }</style>
<script type="importmap">{ "imports": { "sparkshow": "./node_modules/sparkshow/spark-show.js" } }</script>
${body}
<script type="module">
  import { SparkShow } from 'sparkshow';
  // The fake display waits for every element's worker between ticks.
  window.sparkshow = { settled: () => Promise.all([...document.querySelectorAll('spark-show')].map((e) => e.settled())) };
  window.events = [];
  for (const e of document.querySelectorAll('spark-show')) {
    for (const type of ['start', 'finale', 'end']) e.addEventListener(type, (event) => window.events.push([e.id, type, event.detail]));
    e.addEventListener('frame', (event) => { e.lastFrame = event.detail.frame; });
  }
  window.defined = SparkShow === customElements.get('spark-show');
</script>`);
    };
    // The folder again on another origin, as a CDN serves it: to every origin.
    cdn = http.createServer((request, response) => {
      const file = path.join(folder, new URL(request.url, 'http://x').pathname);
      const type = { '.js': 'text/javascript', '.wasm': 'application/wasm' }[path.extname(file)];
      if (!file.startsWith(folder) || !type || !fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' }).end(fs.readFileSync(file));
    });
    await new Promise((resolve) => cdn.listen(0, '127.0.0.1', resolve));
    const cdnModule = `http://127.0.0.1:${cdn.address().port}/node_modules/sparkshow/spark-show.js`;
    fs.writeFileSync(path.join(folder, 'cdn.html'), `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<spark-show id="a" seed="1234" frames="300" muted style="width: 640px"></spark-show>
<script type="module">
  import { SparkShow } from '${cdnModule}';
  window.sparkshow = document.getElementById('a');
  window.defined = SparkShow === customElements.get('spark-show');
</script>`);
    write('two.html', '<spark-show id="a" seed="1234" frames="600" muted></spark-show><spark-show id="b" seed="2718" frames="450" muted></spark-show>');
    write('tall.html', '<spark-show id="a" seed="1234" muted></spark-show><div style="height: 3000px"></div>');
    site = await serve(folder);
    pages.two = `${site.url}two.html`;
    pages.tall = `${site.url}tall.html`;
    pages.cdn = `${site.url}cdn.html`;
  });

  after(async () => {
    if (site) await site.close();
    if (cdn) await new Promise((resolve) => cdn.close(resolve));
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  const openElements = async (address, options = {}) => {
    const visit = await openPage(browser, address, { fakeDisplay: true, started: false, ...options });
    assert.equal(await visit.page.evaluate(() => window.defined), true, 'the module defines <spark-show>');
    await waitFor(visit.page, () => [...document.querySelectorAll('spark-show')].every((e) => e.status().presented > 0));
    return visit;
  };
  const of = (page, id) => page.evaluate(async (which) => {
    const e = document.getElementById(which);
    await e.settled();
    return { ...e.status(), lastFrame: e.lastFrame };
  }, id);
  // Turns the fake display to the end of frame `frame` of element `id`.
  const toFrame = async (page, id, frame) => {
    for (;;) {
      const st = await of(page, id);
      assert.ok(st.frames <= frame, `passed frame ${frame}: ${st.frames}`);
      if (st.frames === frame) return st;
      const left = frame - st.frames;
      await ticks(page, left > 8 ? Math.floor(left / 4) : 1, left > 8 ? 4 * FRAME_MS : FRAME_MS);
    }
  };
  const runElementsUntil = async (page, done) => {
    for (let used = 0; used < 20000; used += 25) {
      if (await page.evaluate(() => [...document.querySelectorAll('spark-show')].every((e) => !e.status().running))) return;
      if (done && await done()) return;
      await ticks(page, 25, 4 * FRAME_MS);
    }
    throw new Error('the elements ran on');
  };

  test('imported under node, without a DOM, the module defines nothing and does not throw', () => {
    const out = execFileSync('node', ['--input-type=module', '-e', `
      const m = await import('sparkshow');
      console.log(JSON.stringify([typeof m.SparkShow, typeof m.defineSparkShow, typeof globalThis.window]));`],
    { cwd: folder }).toString();
    assert.deepEqual(JSON.parse(out), ['undefined', 'function', 'undefined']);
    execFileSync('node', ['-e', "import('sparkshow')"], { cwd: folder });
  });

  test('two elements play independently, each its own worker, each picture the recorder\'s', async () => {
    const s = await openElements(pages.two);
    const { page } = s;
    assert.equal(page.workers().length, 2);
    await runElementsUntil(page);
    const a = await of(page, 'a');
    const b = await of(page, 'b');
    assert.deepEqual([a.frames, a.lastFrame, b.frames, b.lastFrame], [600, 600, 450, 450]);
    assertSamePicture(await picture(page, { of: '#a' }), recorderPicture('seed-1234-600.png', ['--seed', '1234', '--frames', '600']), 'a');
    assertSamePicture(await picture(page, { of: '#b' }), recorderPicture('seed-2718-450.png', ['--seed', '2718', '--frames', '450']), 'b');
    // Sized by its box: 640x480, the recorder's picture at that size.
    await assertShownPicture(page, recorderPictureAt('box-640x480.png', ['--seed', '2718', '--frames', '450'], 640, 480),
                             'b at 640x480', 640, '#b');
    const events = await page.evaluate(() => window.events);
    assert.deepEqual(events.filter(([, type]) => type === 'start').map(([id]) => id).sort(), ['a', 'b']);
    assert.deepEqual(events.filter(([, type]) => type !== 'start'), [['b', 'end', { frame: 450, exitStatus: -1 }],
                                                                     ['a', 'end', { frame: 600, exitStatus: -1 }]]);
    assert.deepEqual(s.warnings, [], 'console warnings');
    await close(s);
  });

  test('served from another origin, as a CDN serves it, the module plays', async () => {
    const s = await openElements(pages.cdn);
    const { page } = s;
    await runElementsUntil(page);
    assert.equal((await of(page, 'a')).frames, 300);
    assertSamePicture(await picture(page, { of: '#a' }), recorderPicture('seed-1234-300b.png', ['--seed', '1234', '--frames', '300']),
                      'from another origin');
    assert.ok(s.requests.some((u) => u.endsWith('/sparkshow.wasm') && new URL(u).origin !== new URL(pages.cdn).origin),
              `the wasm from the module's origin: ${s.requests.join(' ')}`);
    await close(s);
  });

  test('finale() leads to THE END; removing an element ends its worker, the other plays on', async () => {
    const s = await openElements(pages.two);
    const { page } = s;
    await page.evaluate(() => { document.getElementById('a').removeAttribute('frames'); });
    // The restart's worker: the first element's old one has closed.
    await waitFor(page, () => document.getElementById('a').status().presented > 0);
    const workers = page.workers();
    assert.equal(workers.length, 2);
    await toFrame(page, 'a', 300);
    // Between ticks: the key joins the queue before frame 301 begins.
    await page.evaluate(() => document.getElementById('a').finale());
    assert.equal((await of(page, 'a')).keysPushed, 1);
    await runElementsUntil(page);
    const end = await of(page, 'a');
    assert.equal(end.exitStatus, 0);
    assert.equal(end.videoMode, 0x03);
    assert.ok(end.letterPauses > 0, 'the letters spelled');
    assert.equal(end.frames, recorderFrames(['--seed', '1234', '--key', '301:32']));
    const events = (await page.evaluate(() => window.events)).filter(([id, type]) => id === 'a' && type !== 'start');
    assert.deepEqual(events.map(([, type]) => type), ['finale', 'end']);

    // Removed, the second element's worker ends; the first is untouched.
    const closed = workers.map((w) => new Promise((resolve) => w.once('close', () => resolve(w))));
    await page.evaluate(() => document.getElementById('b').remove());
    await Promise.race(closed);
    assert.equal(page.workers().length, 1);
    assert.equal((await of(page, 'a')).exitStatus, 0);
    await close(s);
  });

  test('attributes: an option changed starts the show anew in a new worker, muted applies at once', async () => {
    const s = await openElements(pages.two);
    const { page } = s;
    await ticks(page, 30, 4 * FRAME_MS);
    assert.ok((await of(page, 'a')).frames > 100);
    const before = page.workers();
    const gone = Promise.race(before.map((w) => new Promise((resolve) => w.once('close', () => resolve(w)))));
    const started = page.waitForEvent('worker');
    // Two options changed together: one restart.
    await page.evaluate(() => {
      const a = document.getElementById('a');
      a.setAttribute('seed', '2718');
      a.setAttribute('frames', '450');
    });
    const [old] = await Promise.all([gone, started]);
    assert.equal(page.workers().length, 2);
    assert.deepEqual(page.workers().filter((w) => before.includes(w)), before.filter((w) => w !== old),
                     'the other element keeps its worker');
    await waitFor(page, () => document.getElementById('a').status().presented > 0);
    assert.ok((await of(page, 'a')).frames <= 1);
    assert.deepEqual(await page.evaluate(() => document.getElementById('a').options),
                     { seed: 2718, repeat: false, frames: 450, look: 'exact', at: null, fps: 60, clock: true, tile: false });
    await runElementsUntil(page);
    assert.equal((await of(page, 'a')).frames, 450);
    assertSamePicture(await picture(page, { of: '#a' }), recorderPicture('seed-2718-450b.png', ['--seed', '2718', '--frames', '450']),
                      'a after the restart');
    // muted: the sound on and off again in the same worker.
    const workers = page.workers().length;
    await page.evaluate(() => { document.getElementById('b').muted = false; });
    assert.equal((await of(page, 'b')).soundOn, true);
    await page.evaluate(() => { document.getElementById('b').muted = true; });
    assert.equal((await of(page, 'b')).soundOn, false);
    assert.equal(page.workers().length, workers);
    await close(s);
  });

  test('with reduced motion an element starts on a still and a Play control; Play plays from frame 1', async () => {
    const s = await openElements(pages.tall, { device: { reducedMotion: 'reduce' } });
    const { page } = s;
    const still = await of(page, 'a');
    assert.deepEqual([still.still, still.running, still.frames], [true, false, 1200]);
    assert.equal(await page.isVisible('#a >> button'), true);
    await ticks(page, 10);
    assert.equal((await of(page, 'a')).frames, 1200);
    assertSamePicture(await picture(page, { of: '#a' }), recorderPicture('still-1200b.png', ['--seed', '1234', '--frames', '1200']),
                      'the still');
    assert.deepEqual(await page.evaluate(() => window.events), [], 'no run starts on the still');
    await page.click('#a >> button');
    assert.equal(await page.isVisible('#a >> button'), false);
    assert.deepEqual(await page.evaluate(() => window.events), [['a', 'start', {}]], 'Play starts a run');
    const played = await toFrame(page, 'a', 300);
    assert.deepEqual([played.still, played.running, played.lastFrame], [false, true, 300]);
    assertSamePicture(await picture(page, { of: '#a' }), recorderPicture('seed-1234-300.png', ['--seed', '1234', '--frames', '300']),
                      'frame 300 after Play');
    await close(s);

    // A frame limit sooner than the still's frame: the still is of its last frame.
    const t = await openElements(pages.two, { device: { reducedMotion: 'reduce' } });
    assert.deepEqual([(await of(t.page, 'a')).frames, (await of(t.page, 'b')).frames], [600, 450]);
    assertSamePicture(await picture(t.page, { of: '#b' }), recorderPicture('seed-2718-450c.png', ['--seed', '2718', '--frames', '450']),
                      'the still of the frame limit');
    await close(t);
  });

  test('an element out of view runs nothing, and goes on when it is seen again', async () => {
    const s = await openElements(pages.tall);
    const { page } = s;
    // The page's own observer is told after the element's.
    await page.evaluate(() => {
      window.seen = null;
      new IntersectionObserver((entries) => { window.seen = entries[entries.length - 1].isIntersecting; })
        .observe(document.getElementById('a'));
    });
    await waitFor(page, () => window.seen === true);
    await ticks(page, 10);
    const shown = (await of(page, 'a')).frames;
    assert.ok(shown >= 10);
    await page.evaluate(() => window.scrollTo(0, 3000));
    await waitFor(page, () => window.seen === false);
    await ticks(page, 30);
    const hidden = await of(page, 'a');
    assert.deepEqual([hidden.visible, hidden.frames], [false, shown]);
    await page.evaluate(() => window.scrollTo(0, 0));
    await waitFor(page, () => window.seen === true);
    await ticks(page, 30);
    const again = await of(page, 'a');
    assert.equal(again.visible, true);
    assert.ok(again.frames >= hidden.frames + 28, `${again.frames} frames after ${hidden.frames}`);
    await close(s);
  });
});
