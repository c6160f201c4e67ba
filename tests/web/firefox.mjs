// Firefox driven over WebDriver BiDi, the browser's own remote protocol
// (playwright-core drives only a Firefox of its own build): headless, on a
// new profile that sends nothing off this machine, with a page to open and
// script to evaluate in it. Needs Node's WebSocket (node
// --experimental-websocket on Node 20).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// firefox-esr or firefox on PATH (or SPARKSHOW_FIREFOX); null when there is none.
export function findFirefox() {
  const setting = process.env.SPARKSHOW_FIREFOX;
  if (setting) return fs.existsSync(setting) ? path.resolve(setting) : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['firefox-esr', 'firefox']) {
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

// Every connection goes to a port on this machine where nothing listens, and
// the browser's own services (updates, telemetry, remote settings) are off.
const PREFERENCES = {
  'network.proxy.type': 1,
  'network.proxy.http': '127.0.0.1',
  'network.proxy.http_port': 9,
  'network.proxy.ssl': '127.0.0.1',
  'network.proxy.ssl_port': 9,
  'network.proxy.share_proxy_settings': true,
  'app.update.disabledForTesting': true,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'browser.safebrowsing.update.enabled': false,
  'extensions.update.enabled': false,
};

// Starts Firefox; resolves with { evaluate(expression), navigate(url), close() }.
export async function launchFirefox(executable) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sparkshow-firefox-'));
  fs.writeFileSync(path.join(profile, 'user.js'), Object.entries(PREFERENCES)
    .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''));
  const browser = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0',
                                     'about:blank'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, HOME: profile, MOZ_CRASHREPORTER_DISABLE: '1' },
  });
  const exited = new Promise((resolve) => browser.once('exit', resolve));
  const address = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Firefox did not start: ${text}`)), 120000);
    const read = (chunk) => {
      text += chunk;
      const m = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    browser.stdout.on('data', read);
    browser.stderr.on('data', read);
    browser.on('exit', (code) => reject(new Error(`Firefox exited (${code}): ${text}`)));
  });

  const socket = new WebSocket(`${address}/session`);
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error(`no WebDriver BiDi at ${address}`));
  });
  let next = 0;
  const waiting = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const call = waiting.get(message.id);
    if (!call) return;
    waiting.delete(message.id);
    if (message.type === 'error') call.reject(new Error(`${message.error}: ${message.message}`));
    else call.resolve(message.result);
  };
  const send = (method, params) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params }));
  });

  await send('session.new', { capabilities: {} });
  const { contexts } = await send('browsingContext.getTree', {});
  const context = contexts[0].context;
  return {
    navigate: (url) => send('browsingContext.navigate', { context, url, wait: 'complete' }),
    // The value of `expression` (a promise's, awaited): a string, number or boolean.
    evaluate: async (expression) => {
      const { result, exceptionDetails } = await send('script.evaluate', {
        expression, target: { context }, awaitPromise: true,
      });
      if (exceptionDetails) throw new Error(`in Firefox: ${exceptionDetails.text}`);
      return result.value;
    },
    close: async () => {
      try {
        await send('browser.close', {});
      } catch {
        // gone already
      }
      socket.close();
      const timer = setTimeout(() => browser.kill(), 30000);
      await exited;
      clearTimeout(timer);
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
