// What the page's tests and measurements share: Chromium found on the machine,
// the built page served on the loopback, and a page opened with its console,
// errors and requests recorded.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

// Chromium from the SPARKSHOW_CHROMIUM setting, else the first of the usual
// names on PATH; null when there is none.
export function findChromium() {
  const setting = process.env.SPARKSHOW_CHROMIUM;
  if (setting) return fs.existsSync(setting) ? path.resolve(setting) : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return path.resolve(candidate);
      } catch {
        // not here
      }
    }
  }
  return null;
}

function browserArgs() {
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

export async function launchBrowser(executablePath) {
  // playwright gives each launch a new, empty profile (--user-data-dir).
  return chromium.launch({ executablePath, headless: true, args: browserArgs() });
}

// A browser on a profile of its own in `dir`, as a person's (not a private
// window's): its one context.
export async function launchProfile(executablePath, dir) {
  return chromium.launchPersistentContext(dir, { executablePath, headless: true, args: browserArgs() });
}

// Serves `dir` with Python's static file server on 127.0.0.1 and a free port.
export async function serve(dir) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`http.server did not start: ${text}`)), 60000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /port (\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    server.on('exit', (code) => reject(new Error(`http.server exited (${code}): ${text}`)));
  });
  server.stderr.resume();  // its request log
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => {
      server.once('exit', resolve);
      server.kill();
    }),
  };
}

// Replaces requestAnimationFrame by a clock the test turns: ticks(n, ms) runs
// n display ticks `ms` apart. The show's worker takes each tick before the
// next comes (the page's settled()), as it takes a real display's, whose
// ticks are a frame's time apart.
export const FAKE_DISPLAY = `(() => {
  let now = 0;
  let queue = [];
  window.requestAnimationFrame = (callback) => queue.push(callback);
  window.__ticks = async (count, step) => {
    for (let i = 0; i < count; i++) {
      now += step;
      const due = queue;
      queue = [];
      for (const callback of due) callback(now);
      if (window.sparkshow) await window.sparkshow.settled();
    }
  };
})();`;

// Waits until `predicate(arg)` holds in the page. Playwright polls on the
// page's requestAnimationFrame by default, which the fake display replaces:
// a predicate false at its first check would then never be checked again (on
// a busy machine, the first picture or full screen comes after that check).
// A timer polls instead.
export function waitFor(page, predicate, arg) {
  return page.waitForFunction(predicate, arg, { polling: 20 });
}

// The page hidden from its start, as a browser has a tab opened in the
// background: document.hidden and visibilityState. (Headless Chromium keeps
// every page visible.)
const HIDDEN = `(() => {
  Object.defineProperty(document, 'hidden', { value: true, configurable: true });
  Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
})();`;

// Opens `address` in a new context; records console errors and warnings, page
// errors and every request's URL. `device` adds Chromium's emulation of a
// phone or tablet: deviceScaleFactor, isMobile, hasTouch; `hidden` opens it
// hidden.
export async function openPage(browser, address,
                               { fakeDisplay = false, viewport, device = {}, started = true, hidden = false } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1000, height: 600 }, ...device });
  // Waits end on what they wait for; the limit is only against a hang, and
  // generous, for a busy machine.
  context.setDefaultTimeout(120000);
  if (fakeDisplay) await context.addInitScript(FAKE_DISPLAY);
  if (hidden) await context.addInitScript(HIDDEN);
  const page = await context.newPage();
  const record = { errors: [], warnings: [], requests: [] };
  page.on('console', (m) => {
    if (m.type() === 'error') record.errors.push(m.text());
    if (m.type() === 'warning') record.warnings.push(m.text());
  });
  page.on('pageerror', (e) => record.errors.push(`page error: ${e.message}`));
  page.on('request', (r) => record.requests.push(r.url()));
  await page.goto(address);
  // Until the first picture, or with `started` false until the page runs.
  await waitFor(page, (shown) => window.sparkshow && (!shown || window.sparkshow.status().presented > 0), started);
  return { page, context, ...record };
}
