// What the page's and the offline tests share: the show's status through
// window.sparkshow (the page's <spark-show>), the fake display's ticks
// (browser.mjs), the show's picture and the recorder's to compare it with.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { readPng } from './png.mjs';

export const FRAME_MS = 1000 / 60;
export const WIDTH = 640;
export const HEIGHT = 350;

// The page's status once the show's worker has taken all the page gave it.
export const status = (page) => page.evaluate(async () => {
  await window.sparkshow.settled();
  return window.sparkshow.status();
});

// Turns the fake display `count` ticks of `step` ms.
export const ticks = (page, count, step = FRAME_MS) => page.evaluate(([n, s]) => window.__ticks(n, s), [count, step]);

// Runs exactly to the end of frame `frame` (the program then sleeps before the next).
export async function runToFrame(page, frame) {
  for (;;) {
    const s = await status(page);
    assert.ok(s.frames <= frame, `passed frame ${frame}: ${s.frames}`);
    if (s.frames === frame) return s;
    const left = frame - s.frames;
    await ticks(page, left > 8 ? Math.floor(left / 4) : 1, left > 8 ? 4 * FRAME_MS : FRAME_MS);
  }
}

// A script that reads the RGBA pixels of a canvas, as base64: the 640x350
// picture the show drew (the exact look's, as the EGA shows it), or with
// `screen` the visible canvas; of the page's element, or of the element `of`
// selects. A string, for any browser's driver (firefox.mjs too).
export function pictureScript({ screen = false, of = null } = {}) {
  return `(async () => {
    let c;
    const show = document.querySelector(${JSON.stringify(of || 'spark-show')});
    if (${screen}) {
      // Read through a copy: the element's canvas is drawn by the show's worker.
      const shown = show.shadowRoot.querySelector('canvas');
      c = document.createElement('canvas');
      c.width = shown.width;
      c.height = shown.height;
      c.getContext('2d').drawImage(shown, 0, 0);
    } else {
      // A limit only against a hang: a picture that never comes fails the test.
      c = await Promise.race([show.picture(), new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error('the element\\'s picture() did not resolve')), 60000);
      })]);
    }
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  })()`;
}

export async function picture(page, options) {
  return Buffer.from(await page.evaluate(pictureScript(options)), 'base64');
}

// The recorder's (sparkshow-record at `recorder`) 640x350 picture, RGBA,
// written to `file`.
export function recordedPicture(recorder, file, recorderArgs) {
  assert.ok(recorder && fs.existsSync(recorder), `sparkshow-record not built (${recorder})`);
  execFileSync(recorder, [...recorderArgs, '--png', file, '--square-pixels', '--quiet']);
  const png = readPng(file);
  assert.deepEqual([png.width, png.height], [WIDTH, HEIGHT]);
  return png.rgba;
}

// The same colour at every pixel (alpha aside), or where the first differs.
export function assertSamePicture(actual, expected, what, width = WIDTH) {
  assert.equal(actual.length, expected.length);
  let differ = 0;
  let first = -1;
  for (let i = 0; i < actual.length; i += 4) {
    if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2]) {
      if (first < 0) first = i / 4;
      differ++;
    }
  }
  const where = first < 0 ? '' : ` (first at x ${first % width}, y ${Math.floor(first / width)})`;
  assert.equal(differ, 0, `${what}: ${differ} pixels differ${where}`);
}
