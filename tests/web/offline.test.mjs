// Browser tests of the page away from its server, in headless Chromium:
// offline after one visit (the service worker), installable (the manifest),
// the screen kept on through a shared show (the wake lock), and the page in
// one file (sparkshow.html) opened from disk, in Firefox too where there is
// one (firefox.mjs).
//
//   node [--experimental-websocket] offline.test.mjs --page DIR --recorder PATH
//
// DIR holds the built page (make -C apps/web); PATH is sparkshow-record,
// whose pictures the page's must equal pixel for pixel. Exits 77 (skipped)
// when no Chromium is found.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { parseArgs } from 'node:util';

import { findChromium, launchBrowser, launchProfile, openPage, serve, waitFor } from './browser.mjs';
import { findFirefox, launchFirefox } from './firefox.mjs';
import { readPng } from './png.mjs';
import { assertSamePicture, picture, pictureScript, recordedPicture, runToFrame, status } from './show.mjs';

const { values: args } = parseArgs({ options: { page: { type: 'string' }, recorder: { type: 'string' } } });
if (!args.page || !fs.existsSync(path.join(args.page, 'sparkshow.html'))) {
  console.error('usage: node offline.test.mjs --page DIR --recorder PATH (DIR: the built page)');
  process.exit(2);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log('skipped: no Chromium (set SPARKSHOW_CHROMIUM or put chromium on PATH)');
  process.exit(77);
}

let browser;
let server;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'sparkshow-offline-'));
  server = await serve(args.page);
  browser = await launchBrowser(chromiumPath);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

function assertRecorders(shown, seed, frames, what) {
  const file = path.join(scratch, `seed-${seed}-${frames}.png`);
  assertSamePicture(shown, recordedPicture(args.recorder, file, ['--seed', String(seed), '--frames', String(frames)]),
                    `${what}: against the recorder's`);
}

// The show on clock word `seed` run to frame `frames` shows the recorder's picture.
async function assertPlays(page, seed, frames, what) {
  const end = await runToFrame(page, frames);
  assert.equal(end.frames, frames, what);
  assertRecorders(await picture(page), seed, frames, what);
}

// Until the page's service worker is activated (its files kept, older
// builds' gone).
const workerReady = (page) => page.evaluate(async () => {
  const worker = (await navigator.serviceWorker.ready).active;
  await new Promise((resolve) => {
    if (worker.state === 'activated') resolve();
    worker.addEventListener('statechange', () => { if (worker.state === 'activated') resolve(); });
  });
  return worker.state;
});

describe('offline', () => {
  test('after one visit the page loads and plays with the network off', async () => {
    const site = await serve(args.page);
    let v;
    try {
      v = await openPage(browser, `${site.url}?seed=1234&frames=240`, { fakeDisplay: true });
      assert.equal(await workerReady(v.page), 'activated');
      await assertPlays(v.page, 1234, 240, 'online');
    } finally {
      await site.close();
    }
    // Offline indeed: the server gone too.
    await v.context.setOffline(true);
    await v.page.goto(`${site.url}?seed=2718&frames=300`);
    await waitFor(v.page, () => window.sparkshow && window.sparkshow.status().presented > 0);
    assert.equal(await v.page.evaluate(() => navigator.serviceWorker.controller !== null), true);
    await assertPlays(v.page, 2718, 300, 'offline');
    assert.deepEqual(v.errors, [], 'console errors');
    // What the worker does not keep does not come.
    assert.equal(await v.page.evaluate(() => fetch('not-kept.txt').then(() => 'fetched', () => 'failed')), 'failed');
    await v.context.close();
  });

  test('a new build\'s worker waits for the old build\'s pages, then replaces its files', async () => {
    // A copy of the page in a folder of the site (the worker's scope), where
    // another build will come.
    const site = path.join(scratch, 'site');
    const copy = path.join(site, 'page');
    fs.cpSync(args.page, copy, { recursive: true });
    const server2 = await serve(site);
    try {
      const v = await openPage(browser, `${server2.url}page/`, { started: false });
      await workerReady(v.page);
      // The page a second time, now from the worker's files.
      await v.page.reload();
      assert.equal(await v.page.evaluate(() => navigator.serviceWorker.controller !== null), true);
      // Each cache's name and the length of its sparkshow.js.
      const cached = (page) => page.evaluate(async () => {
        const kept = {};
        for (const name of await caches.keys()) {
          const response = await (await caches.open(name)).match(new URL('page/sparkshow.js', location.origin).href);
          kept[name.slice(-16)] = response ? (await response.text()).length : 0;
        }
        return kept;
      });
      const old = fs.readFileSync(path.join(copy, 'sparkshow.js'), 'utf8');
      const worker = fs.readFileSync(path.join(copy, 'sw.js'), 'utf8');
      const version = /var CACHE = PREFIX \+ '([0-9a-f]{16})'/.exec(worker);
      assert.ok(version, 'sw.js names its build');
      assert.deepEqual(await cached(v.page), { [version[1]]: old.length });

      // The next build: another script, and the worker's new name for the set.
      const script = `${old}// the next build\n`;
      const next = 'f'.repeat(16);
      // Dated a minute on: the server answers a request that names the old
      // files' date (If-Modified-Since, to the second) with the new ones.
      const later = new Date(Date.now() + 60000);
      for (const [name, text] of [['sparkshow.js', script], ['sw.js', worker.replace(version[0], version[0].replace(version[1], next))]]) {
        fs.writeFileSync(path.join(copy, name), text);
        fs.utimesSync(path.join(copy, name), later, later);
      }
      await v.page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update();
        const coming = registration.installing || registration.waiting;
        await new Promise((resolve) => {
          if (coming.state === 'installed') resolve();
          coming.addEventListener('statechange', () => { if (coming.state === 'installed') resolve(); });
        });
      });
      // While the old build's page is open, it keeps to the old build's files.
      assert.deepEqual(await cached(v.page), { [version[1]]: old.length, [next]: script.length });
      assert.equal(await v.page.evaluate(() => fetch('sparkshow.js').then((r) => r.text()).then((t) => t.length)),
                   old.length);

      // Closed, the new build takes over and the old files go. Watched from
      // outside the worker's scope, where no page of either build is open.
      const outside = await v.context.newPage();
      await outside.goto(server2.url);
      await outside.evaluate(async (scope) => {
        window.coming = (await navigator.serviceWorker.getRegistration(scope)).waiting;
      }, `${server2.url}page/`);
      await v.page.close();
      // Activated once it has deleted the old files.
      await outside.evaluate(() => new Promise((resolve) => {
        if (window.coming.state === 'activated') resolve();
        window.coming.addEventListener('statechange', () => { if (window.coming.state === 'activated') resolve(); });
      }));
      assert.deepEqual(await cached(outside), { [next]: script.length });
      await v.context.close();
      assert.deepEqual(v.errors, [], 'console errors');
    } finally {
      await server2.close();
    }
  });

  test('the manifest passes Chromium\'s installability check', async () => {
    // A private window's pages install nowhere: a profile of its own.
    const context = await launchProfile(chromiumPath, path.join(scratch, 'profile'));
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    await page.goto(server.url);
    await workerReady(page);
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], 'manifest errors');
    assert.match(manifest.url, /manifest\.webmanifest$/);
    const parsed = JSON.parse(manifest.data);
    assert.deepEqual(parsed.icons.map((icon) => `${icon.sizes} ${icon.purpose}`),
                     ['192x192 any', '512x512 any', '512x512 maskable']);
    // The maskable icon is whole, for the system to cut; the others have rounded corners.
    for (const icon of parsed.icons) {
      const png = readPng(path.join(args.page, icon.src));
      assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
      const opaque = png.rgba.filter((v, i) => (i & 3) === 3 && v === 255).length;
      if (icon.purpose === 'maskable') assert.equal(opaque, png.width * png.height, icon.src);
      else assert.equal(png.rgba[3], 0, `${icon.src}: its corner`);
    }
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'installability errors');
    await context.close();
    assert.deepEqual(errors, [], 'console errors');
  });
});

describe('wake lock', () => {
  // A start as ?at= takes it: UTC, with the hundredths.
  const when = (ms) => new Date(ms).toISOString().replace(/(\.\d\d)\dZ$/, '$1Z');

  test('held through a shared show\'s countdown and show, again when shown, released at its end', async () => {
    const v = await openPage(browser, `${server.url}?seed=1234`);
    const cdp = await browser.newBrowserCDPSession();
    await cdp.send('Browser.setPermission', { permission: { name: 'screen-wake-lock' }, setting: 'granted',
                                              origin: new URL(server.url).origin });
    // A show alone leaves the screen to the system.
    assert.equal((await status(v.page)).screenAwake, false);

    // An hour's countdown.
    await v.page.goto(`${server.url}?at=${when(Date.now() + 3600 * 1000)}`);
    await waitFor(v.page, () => window.sparkshow && window.sparkshow.status().screenAwake);
    assert.match(await v.page.evaluate(() => document.querySelector('spark-show').shadowRoot.querySelector('p').textContent), /^The show begins in /,
                 'held in the countdown');
    // Hidden, the lock goes; shown again, it comes back.
    const hide = (hidden) => v.page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await hide(true);
    await waitFor(v.page, () => !window.sparkshow.status().screenAwake);
    await hide(false);
    await waitFor(v.page, () => window.sparkshow.status().screenAwake);

    // A show begun a second ago, then ended by Escape.
    await v.page.goto(`${server.url}?at=${when(Date.now() - 1000)}`);
    await waitFor(v.page, () => window.sparkshow && window.sparkshow.status().frames > 60);
    assert.equal((await status(v.page)).screenAwake, true, 'held in the show');
    await v.page.keyboard.press('Escape');
    await waitFor(v.page, () => !window.sparkshow.status().running);
    assert.equal((await status(v.page)).screenAwake, false, 'released at the end');
    await cdp.detach();
    await v.context.close();
    assert.deepEqual(v.errors, [], 'console errors');
  });
});

describe('one file', () => {
  test('sparkshow.html opened from disk plays the recorder\'s picture and sound, and loads no other file', async () => {
    // Alone in a folder: nothing beside it to load.
    const folder = path.join(scratch, 'disk');
    fs.mkdirSync(folder);
    const file = path.join(folder, 'sparkshow.html');
    fs.copyFileSync(path.join(args.page, 'sparkshow.html'), file);
    const v = await openPage(browser, `${pathToFileURL(file)}?seed=1234&frames=600`, { fakeDisplay: true });
    // The sound's worklet too comes from no file.
    await v.page.click('#sound');
    await assertPlays(v.page, 1234, 600, 'one file');
    await waitFor(v.page, () => window.sparkshow.status().audioPlayed > 0);
    await v.context.close();
    assert.deepEqual(v.errors, [], 'console errors');
    for (const url of v.requests) assert.match(url, /^(file:.*\/sparkshow\.html\?|data:|blob:)/, `another file: ${url}`);
  });

  test('sparkshow.html opened from disk in Firefox plays the recorder\'s picture', async (t) => {
    const executable = findFirefox();
    if (!executable) {
      t.skip('no Firefox (firefox-esr)');
      return;
    }
    const file = path.join(scratch, 'firefox', 'sparkshow.html');
    fs.mkdirSync(path.dirname(file));
    fs.copyFileSync(path.join(args.page, 'sparkshow.html'), file);
    const firefox = await launchFirefox(executable);
    try {
      // The run stops at frame 240 whatever the display's ticks.
      await firefox.navigate(`${pathToFileURL(file)}?seed=1234&frames=240`);
      const ended = `(async () => {
        for (let i = 0; i < 1200; i++) {
          if (window.sparkshow) {
            await window.sparkshow.settled();
            const s = window.sparkshow.status();
            if (!s.running && s.frames > 0) return s.frames;
          }
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return document.querySelector('spark-show').shadowRoot.querySelector('p').textContent || 'no end';
      })()`;
      assert.equal(await firefox.evaluate(ended), 240);
      assertRecorders(Buffer.from(await firefox.evaluate(pictureScript()), 'base64'), 1234, 240, 'Firefox');
    } finally {
      await firefox.close();
    }
  });
});
