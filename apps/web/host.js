// The page's side of the show, run inside the module's factory: the picture,
// the frame clock, the keyboard, the sound and the address options.
//
// The program runs in wasm and calls hostFrameEnd after every frame (and
// hostPause during the finale's long busy waits between frames). When more
// frames are due in this display tick they return at once; otherwise the
// picture is presented and the program sleeps (Asyncify) until a display tick
// at which the next frame is due. Nothing here allocates per frame but the
// frame's samples while the sound is on (the Asyncify runtime takes and frees
// a block of its own at each sleep). The code keeps to a scope of its own,
// apart from the runtime's names around it.

(function () {
'use strict';

var FRAME_MS = 1000 / 60;           // the show's frame rate, whatever the display's
var MAX_FRAMES_PER_TICK = 4;        // on a slow display: frames run per tick, presented once
var STALL_MS = 6 * FRAME_MS;        // behind by more (hidden tab, busy machine): drop the lost time
var SCREEN_W = 640;
var SCREEN_H = 350;

// Modifier flags of web_key (web_keys.h).
var KEY_CTRL = 1;
var KEY_ALT = 2;
var KEY_TEXT_SIZE = 64;  // bytes for each of a key's code and key (main.cpp)

var page = {
  screen: document.getElementById('screen'),
  sound: document.getElementById('sound'),
  again: document.getElementById('again'),
  message: document.getElementById('message'),
};

// --- address options: ?seed=N (0..65535), ?repeat, ?frames=N, ?look=crt, ?at=WHEN

// A shared show's start, in milliseconds since 1970 (whole hundredths): a
// time with its zone (2026-12-31T23:59:30.45Z, ...+01:00), a local clock time
// HH:MM[:SS] (the next such moment; refused where it occurs twice or never
// because the clocks change) or +SECONDS; NaN when it is none of them.
function readWhen(text, now) {
  var m = /^\+(\d{1,9})(\.\d\d?)?$/.exec(text);
  if (m) return now + Math.round(Number(m[1] + (m[2] || '')) * 100) * 10;
  m = /^(\d{4})-(\d\d)-(\d\d)[Tt](\d\d):(\d\d)(?::(\d\d)(\.\d\d?)?)?([Zz]|([+-])(\d\d):?(\d\d)?)$/.exec(text) ||
      /^()()()(\d\d):(\d\d)(?::(\d\d)(\.\d\d?)?)?$/.exec(text);
  if (!m || m[4] > 23 || m[5] > 59 || m[6] > 59) return NaN;
  var ms = Math.round(Number(m[7] || 0) * 100) * 10;
  if (m[1]) {
    var t = Date.UTC(m[1], m[2] - 1, m[3], m[4], m[5], m[6] || 0, ms);
    var day = new Date(t);
    if (day.getUTCMonth() !== m[2] - 1 || day.getUTCDate() !== Number(m[3])) return NaN;
    return m[9] ? t - (m[9] + 1) * (m[10] * 60 + Number(m[11] || 0)) * 60000 : t;
  }
  var when = new Date(now);
  for (var tries = 0; tries < 2; tries++) {
    when.setHours(m[4], m[5], m[6] || 0, ms);
    // The same clock time an hour apart: the clocks go back that night.
    var twice = [-1, 1].some(function (h) {
      var other = new Date(+when + h * 3600000);
      return other.getHours() === when.getHours() && other.getMinutes() === when.getMinutes();
    });
    if (when.getHours() !== Number(m[4]) || when.getMinutes() !== Number(m[5]) || twice) return NaN;
    if (+when > now) return +when;
    when.setDate(when.getDate() + 1);
  }
  return NaN;
}

function readOptions(search) {
  var options = { seed: -1, repeat: false, frames: 0, look: 'exact', at: null };
  new URLSearchParams(search).forEach(function (value, name) {
    if (name === 'at') {
      // A shared show: frame n at WHEN + (n - 1) / 60 s on every screen given it.
      var at = readWhen(value, Date.now());
      if (at === at) {
        options.at = at;
      } else {
        console.warn('sparkshow: ignoring at=' + JSON.stringify(value) + ': a start is a time ' +
                     'with its zone (2026-12-31T23:59:30Z), a clock time (23:59:30) or +SECONDS');
      }
    } else if (name === 'seed') {
      if (/^\d{1,5}$/.test(value) && Number(value) <= 65535) {
        options.seed = Number(value);
      } else {
        console.warn('sparkshow: ignoring seed=' + JSON.stringify(value) +
                     ': a seed is a whole number from 0 to 65535');
      }
    } else if (name === 'repeat') {
      if (/^(|1|true|yes|on)$/i.test(value)) {
        options.repeat = true;
      } else if (/^(0|false|no|off)$/i.test(value)) {
        options.repeat = false;
      } else {
        console.warn('sparkshow: ignoring repeat=' + JSON.stringify(value) +
                     ': give ?repeat alone (or repeat=1 / repeat=0)');
      }
    } else if (name === 'frames') {
      // Stops the show after that many frames, keeping the picture (for tests and stills).
      if (/^\d{1,9}$/.test(value) && Number(value) > 0) {
        options.frames = Number(value);
      } else {
        console.warn('sparkshow: ignoring frames=' + JSON.stringify(value) +
                     ': a frame count is a whole number from 1 up');
      }
    } else if (name === 'look') {
      // exact: the EGA's pixels as they are; crt: as a colour monitor shows them.
      if (value === 'exact' || value === 'crt') {
        options.look = value;
      } else {
        console.warn('sparkshow: ignoring look=' + JSON.stringify(value) +
                     ': a look is exact or crt');
      }
    } else {
      console.warn('sparkshow: ignoring unknown option ' + JSON.stringify(name) +
                   ' (known: seed, repeat, frames, look, at)');
    }
  });
  return options;
}

var options = readOptions(location.search);

// --- the picture ---------------------------------------------------------------
//
// The program (main.cpp) draws the picture at the canvas's size in device
// pixels, in either look, and lists the rectangles it drew; the page copies
// only those onto the canvas, which the browser then shows pixel for pixel.
// The exact look is the EGA's picture blown up by whole factors with nearest
// pixels, then smoothed down to that size (exact_view.h); the crt look is a
// colour monitor's picture of it.

var crt = options.look === 'crt';
var screenContext = null;

var indexPointer = 0;    // set once a run has begun
var image = null;        // an ImageData on the program's picture
var imageBuffer = null;  // the wasm memory it was made on
var imagePointer = 0;
var imageWidth = 0;
var imageHeight = 0;

// The program's picture as an ImageData, made anew only when it moved.
function pictureImage(width, height) {
  var pointer = _web_picture();
  if (image && imageBuffer === HEAPU8.buffer && imagePointer === pointer &&
      imageWidth === width && imageHeight === height) {
    return image;
  }
  imageBuffer = HEAPU8.buffer;
  imagePointer = pointer;
  imageWidth = width;
  imageHeight = height;
  image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4), width, height);
  return image;
}

// The exact look's last picture as the EGA shows it (640x350), on a canvas of its own.
function exactPicture() {
  var canvas = document.createElement('canvas');
  canvas.width = SCREEN_W;
  canvas.height = SCREEN_H;
  var pixels = new Uint8ClampedArray(HEAPU8.buffer, _web_exact_picture(), SCREEN_W * SCREEN_H * 4);
  canvas.getContext('2d').putImageData(new ImageData(pixels, SCREEN_W, SCREEN_H), 0, 0);
  return canvas;
}

// The visible viewport in CSS pixels: the visual viewport where there is one
// (a phone's browser bars come and go, its layout viewport may be larger).
function viewport() {
  var v = window.visualViewport;
  return v ? [v.offsetLeft, v.offsetTop, v.width, v.height] : [0, 0, window.innerWidth, window.innerHeight];
}

// The 4:3 rectangle, as large as the viewport allows, in whole device pixels
// so that the picture does not straddle them.
function fit() {
  var screen = page.screen;
  var ratio = window.devicePixelRatio || 1;
  var view = viewport();
  var width = Math.min(view[2], view[3] * 4 / 3);
  var deviceWidth = Math.max(1, Math.floor(width * ratio));
  var deviceHeight = Math.max(1, Math.floor(deviceWidth * 3 / 4));
  if (screen.width !== deviceWidth || screen.height !== deviceHeight || !screenContext) {
    screen.width = deviceWidth;
    screen.height = deviceHeight;
    // desynchronized: the canvas is handed to the compositor without a copy
    // of the whole picture at each present (about half the cost of a frame
    // on a phone at a high pixel ratio); browsers without it ignore it.
    screenContext = screen.getContext('2d', { alpha: false, desynchronized: true });
    if (indexPointer) {
      _web_present(deviceWidth, deviceHeight);
      screenContext.putImageData(pictureImage(deviceWidth, deviceHeight), 0, 0);
    }
  }
  var left = Math.floor((view[2] * ratio - deviceWidth) / 2);
  var top = Math.floor((view[3] * ratio - deviceHeight) / 2);
  screen.style.width = deviceWidth / ratio + 'px';
  screen.style.height = deviceHeight / ratio + 'px';
  screen.style.left = view[0] + left / ratio + 'px';
  screen.style.top = view[1] + top / ratio + 'px';
}

// A change of the device pixel ratio alone (a window moved to another screen)
// fires no resize everywhere.
function watchRatio() {
  window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
    .addEventListener('change', function () { fit(); watchRatio(); }, { once: true });
}

var firstFrameMs = -1;   // performance.now() when the first frame was shown
var presentMs = 0;       // time spent presenting, in total
var presented = 0;

function present() {
  if (!indexPointer) return;
  var start = performance.now();
  var screen = page.screen;
  var count = _web_present(screen.width, screen.height);
  if (count) {
    var shown = pictureImage(screen.width, screen.height);
    var rects = _web_rects() >> 2;
    for (var r = 0; r < count; r++) {
      var at = rects + 4 * r;
      screenContext.putImageData(shown, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
    }
  }
  var end = performance.now();
  if (firstFrameMs < 0) firstFrameMs = end;
  presentMs += end - start;
  presented++;
}

// --- the frame clock -----------------------------------------------------------

var framesDue = 1;     // frames still to run before the next present
var nextDue = -1;      // time (rAF clock) at which the next frame is due
var wakeProgram = null;

// Script time of each frame: from handing control to the program to its next frame hook.
var workStart = 0;
var workTimes = new Float64Array(1024);
var workFrames = 0;

var slots = 0;  // a shared show's frames and the finale's pauses run so far, a frame's time each

function onTick(t) {
  if (nextDue < 0 || t - nextDue > STALL_MS) nextDue = t;
  var n = 0;
  if (options.at !== null) {
    // A shared show is due by the wall clock: the slots missed (a late start,
    // a hidden tab) are run unseen, a few thousand a tick.
    var wall = performance.timeOrigin + t;
    var ahead = options.at - wall;
    // Until the start the page counts down; from then on it leaves the page be.
    if (ahead > 0) page.message.textContent = 'The show begins in ' + Math.ceil(ahead / 1000) + ' s';
    if (page.message.hidden !== ahead <= 0) page.message.hidden = ahead <= 0;
    n = Math.min(Math.floor(-ahead / FRAME_MS) + 1 - slots, 5000);
  }
  // A quarter frame of slack absorbs the jitter of a 60 Hz display's ticks.
  while (options.at === null && nextDue <= t + FRAME_MS / 4 && n < MAX_FRAMES_PER_TICK) {
    nextDue += FRAME_MS;
    n++;
  }
  if (n <= 0) {
    requestAnimationFrame(onTick);
    return;
  }
  framesDue = n;
  var wake = wakeProgram;
  wakeProgram = null;
  workStart = performance.now();
  wake();
}

function waitForTick(wake) {
  wakeProgram = wake;
  requestAnimationFrame(onTick);
}

// The program sleeps through an import that is called twice: once to suspend,
// and again with the same arguments when the program resumes (Asyncify's
// rewind), which must only end the sleep.
var asleep = false;

function sleep() {
  asleep = true;
  return Asyncify.handleSleep(waitForTick);
}

function wakeUp() {
  asleep = false;
  return Asyncify.handleSleep(waitForTick);
}

function pace() {
  slots++;
  if (--framesDue > 0) {
    workStart = performance.now();
    return;
  }
  // A shared show's first frame is run before its start, and not shown then.
  if (options.at === null || Date.now() >= options.at) present();
  return sleep();
}

function hostFrameEnd(samples, count) {
  if (asleep) return wakeUp();
  workTimes[workFrames++ % workTimes.length] = performance.now() - workStart;
  if (count > 0 && framesDue <= MAX_FRAMES_PER_TICK) queueSamples(samples, count);
  return pace();
}

function hostPause() {
  if (asleep) return wakeUp();
  return pace();
}

// The hooks that main.cpp imports.
Module['hostStart'] = hostStart;
Module['hostFrameEnd'] = hostFrameEnd;
Module['hostPause'] = hostPause;

// --- sound -----------------------------------------------------------------------
//
// Each frame's samples, rendered by the speaker's click model in wasm at the
// audio context's rate, are posted to an AudioWorklet, which keeps them in a
// ring and plays them on the audio thread. Its module is the source below, as
// a Blob: the page stays three files. (While the sound is on, that is one
// small array a frame.)

// The worklet's module: never called here, its source is the module's.
function speakerModule() {
  registerProcessor('sparkshow-speaker', class extends AudioWorkletProcessor {
    constructor(settings) {
      super();
      var given = settings.processorOptions;
      this.ring = new Float32Array(1 << 15);
      this.read = 0;
      this.write = 0;
      this.primed = false;
      this.prime = given.prime;  // samples queued before playing starts (or resumes after running dry)
      this.limit = given.limit;  // more queued than this: the oldest are dropped
      this.played = 0;
      this.blocks = 0;
      // A message is a frame's samples, or null: forget what is queued.
      this.port.onmessage = (event) => {
        var samples = event.data;
        if (!samples) {
          this.read = this.write;
          this.primed = false;
          return;
        }
        for (var i = 0; i < samples.length; i++) this.ring[(this.write + i) & 32767] = samples[i];
        this.write += samples.length;
        if (this.write - this.read > this.limit) this.read = this.write - this.prime;
      };
    }

    process(inputs, outputs) {
      var out = outputs[0][0];
      var available = this.write - this.read;
      if (!this.primed && available >= this.prime) this.primed = true;
      var n = this.primed ? Math.min(available, out.length) : 0;
      for (var i = 0; i < n; i++) out[i] = this.ring[(this.read + i) & 32767];
      for (var j = n; j < out.length; j++) out[j] = 0;
      this.read += n;
      this.played += n;
      if (n < out.length) this.primed = false;
      // The count played goes back to the page now and then.
      if (n && (this.blocks++ & 31) === 0) this.port.postMessage(this.played);
      return true;
    }
  });
}

var AUDIO_BLOCK = 128;  // an AudioWorklet's render quantum
var audio = null;       // { context, node } once the sound was first turned on
var soundOn = false;
var audioPeak = 0;      // the loudest sample queued so far
var audioPlayed = 0;    // samples handed to the audio output so far

function queueSamples(pointer, count) {
  if (!soundOn || !audio.node) return;
  var samples = new Float32Array(count);
  var base = pointer >> 1;
  for (var i = 0; i < count; i++) {
    var sample = HEAP16[base + i] / 32768;
    samples[i] = sample;
    if (Math.abs(sample) > audioPeak) audioPeak = Math.abs(sample);
  }
  audio.node.port.postMessage(samples, [samples.buffer]);
}

function startAudio() {
  var context = window.AudioContext && new AudioContext();
  if (!context || !context.audioWorklet) {
    // AudioWorklet needs a secure page (https or this machine).
    console.warn('sparkshow: this browser gives the page no AudioWorklet; the show stays silent');
    if (context) context.close();
    return;
  }
  audio = { context: context, node: null };
  var frame = Math.ceil(context.sampleRate / 60);
  var url = URL.createObjectURL(new Blob(['(' + speakerModule + ')()'], { type: 'text/javascript' }));
  context.audioWorklet.addModule(url).then(function () {
    URL.revokeObjectURL(url);
    var node = new AudioWorkletNode(context, 'sparkshow-speaker', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      // Played once a block and two frames are queued; more than about six
      // frames behind, the oldest are dropped.
      processorOptions: { prime: AUDIO_BLOCK + 2 * frame, limit: 2 * AUDIO_BLOCK + 6 * frame },
    });
    node.port.onmessage = function (event) { audioPlayed = event.data; };
    node.connect(context.destination);
    audio.node = node;
  });
  _web_sample_rate(context.sampleRate);
}

function setSound(on) {
  if (on && !audio) startAudio();
  if (!audio) return;
  soundOn = on;
  if (audio.node) audio.node.port.postMessage(null);
  _web_sound(on ? 1 : 0);
  if (on) {
    audio.context.resume();
  } else {
    audio.context.suspend();
  }
  page.sound.setAttribute('aria-pressed', on ? 'true' : 'false');
  page.sound.title = on ? 'Sound is on: click to turn it off' : 'Sound is off: click to turn it on';
}

// --- keys and full screen ------------------------------------------------------------

var started = false;  // a run has begun
var running = false;  // the program is running (asleep between frames, or at work)
var held = {};        // keys down now, by code
var heldAtStart = {}; // keys already down when the run began: their auto-repeat is no new key

function toggleFullScreen() {
  var d = document;
  var root = d.documentElement;
  var quiet = function () {};
  if (d.fullscreenElement || d.webkitFullscreenElement) {
    if (d.exitFullscreen) d.exitFullscreen().catch(quiet);
    else if (d.webkitExitFullscreen) d.webkitExitFullscreen();
  } else if (root.requestFullscreen) {
    root.requestFullscreen().catch(quiet);
  } else if (root.webkitRequestFullscreen) {
    root.webkitRequestFullscreen();
  }
}

// Keys the page leaves to the browser, even while the show runs: reload (F5,
// Ctrl+R), the developer tools (F12, Ctrl+Shift+I or J) and history (Alt with
// an arrow).
function browserKey(event) {
  var c = event.code;
  if (c === 'F5' || c === 'F12') return true;
  if (event.ctrlKey && !event.altKey) {
    return c === 'KeyR' || (event.shiftKey && (c === 'KeyI' || c === 'KeyJ'));
  }
  return event.altKey && !event.ctrlKey && (c === 'ArrowLeft' || c === 'ArrowRight');
}

function onKeyUp(event) {
  delete held[event.code];
  delete heldAtStart[event.code];
}

// A key from the page into the keyboard buffer: its KeyboardEvent code and
// key, with Ctrl and Alt. Returns whether it is a key of the show. Straight
// into the export, while the program sleeps.
function sendKey(code, key, modifiers) {
  var text = _web_key_text();
  stringToUTF8(code, text, KEY_TEXT_SIZE);
  stringToUTF8(key, text + KEY_TEXT_SIZE, KEY_TEXT_SIZE);
  return _web_key(modifiers);
}

function onKeyDown(event) {
  var wasHeld = heldAtStart[event.code] && event.repeat;
  held[event.code] = true;
  // F11 (and Alt+Enter, as on the desktop) are the page's own full-screen keys
  // and never reach the show.
  var enter = event.code === 'Enter' || event.code === 'NumpadEnter';
  if (event.code === 'F11' || event.key === 'F11' || (enter && event.altKey)) {
    event.preventDefault();
    if (!event.repeat) toggleFullScreen();
    return;
  }
  // The system's own shortcuts (Cmd on a Mac) stay the browser's; once the
  // program has ended, keys are the page's (Enter on "Play again").
  if (!running || event.metaKey || event.isComposing || browserKey(event)) return;
  // Of the keys only Escape reaches a shared show: any other would take this
  // screen's show away from the others'.
  if (options.at !== null && event.code !== 'Escape') return;
  // Holding Enter on "Play again" must not send the new show its auto-repeat.
  if (wasHeld) {
    event.preventDefault();
    return;
  }
  var modifiers = (event.ctrlKey ? KEY_CTRL : 0) | (event.altKey ? KEY_ALT : 0);
  if (sendKey(event.code, event.key, modifiers)) event.preventDefault();
}

// --- touch -------------------------------------------------------------------------
//
// A phone has no keyboard: a tap is a key (Space: the finale, and a second
// tap restarts it as a second key would), a long press or a tap with two
// fingers is Escape. Touches on the buttons stay theirs; the others are the
// page's alone, so the browser makes no clicks, double-clicks or zooms of them.

var LONG_PRESS_MS = 500;
var touch = null;  // the touch under way: the most fingers down, and whether it was a key already

function touchKey(escape) {
  touch.done = true;
  if (running && (escape || options.at === null)) sendKey(escape ? 'Escape' : 'Space', escape ? 'Escape' : ' ', 0);
}

function onTouch(event) {
  if (event.target.closest('button')) return;
  event.preventDefault();
  if (event.type === 'touchstart') {
    if (!touch) touch = { fingers: 0, done: false, timer: setTimeout(touchKey, LONG_PRESS_MS, true) };
    touch.fingers = Math.max(touch.fingers, event.touches.length);
  } else if (touch && !event.touches.length) {
    // The last finger lifted (or the touch was taken away).
    clearTimeout(touch.timer);
    if (!touch.done && event.type === 'touchend') touchKey(touch.fingers > 1);
    touch = null;
  }
}

// --- running the program ---------------------------------------------------------------

function run() {
  started = true;
  running = true;
  heldAtStart = Object.assign({}, held);
  workStart = performance.now();
  page.again.hidden = true;
  framesDue = 1;
  nextDue = -1;
  slots = 0;
  // A shared show is seeded as a PC started then: its seconds * 256 + hundredths.
  var at = options.at;
  var seed = options.seed >= 0 || at === null ? options.seed
                                              : Math.floor(at / 1000) % 60 * 256 + Math.floor(at / 10) % 100;
  // The export returns when the program first sleeps (Asyncify); it ends later.
  var result = _web_run(seed, options.repeat ? 1 : 0, options.frames);
  (Asyncify.currData ? Asyncify.whenDone() : Promise.resolve(result))
    .then(function () {
      running = false;
      present();  // the last picture stays: graphics after Escape, the blank text screen after the finale
      page.again.hidden = false;
      page.again.focus({ preventScroll: true });
    });
}

// Where the new run's picture lives: 640x350 colour indices.
function hostStart(index) {
  indexPointer = index;
}

// main.cpp's Status, 32-bit ints in this order.
var STATUS = ['frames', 'videoMode', 'clicks', 'letterPauses', 'exitStatus', 'keysWaiting',
              'keysPushed', 'lastKey', 'keysDropped'];

function status() {
  var at = _web_status() >> 2;
  var s = { running: running, presented: presented, soundOn: soundOn, audioPeak: audioPeak,
            audioPlayed: audioPlayed };
  STATUS.forEach(function (name, i) { s[name] = HEAP32[at + i]; });
  return s;
}

// Script time per frame (ms) over the last frames, and presenting time.
function stats() {
  var n = Math.min(workFrames, workTimes.length);
  var sorted = Array.prototype.slice.call(workTimes, 0, n).sort(function (a, b) { return a - b; });
  var sum = 0;
  for (var i = 0; i < n; i++) sum += sorted[i];
  return {
    frames: workFrames,
    meanMs: n ? sum / n : 0,
    medianMs: n ? sorted[n >> 1] : 0,
    p95Ms: n ? sorted[Math.min(n - 1, Math.floor(n * 0.95))] : 0,
    maxMs: n ? sorted[n - 1] : 0,
    presentMeanMs: presented ? presentMs / presented : 0,
    firstFrameMs: firstFrameMs,
  };
}

function showProblem(text) {
  page.message.textContent = text;
  page.message.hidden = false;
}

Module['onAbort'] = function (what) {
  var reason = String(what).replace(/ Build with -s ASSERTIONS=1 for more info\.?/, '').replace(/\.$/, '');
  if (started) {
    showProblem('The show stopped: ' + reason);
  } else if (location.protocol === 'file:') {
    showProblem('The show cannot start from a file: browsers load its sparkshow.wasm only from a ' +
                'web server (for example, python3 -m http.server in its folder).');
  } else {
    showProblem('The show could not start: sparkshow.wasm did not load (' + reason + ').');
  }
  running = false;
};

Module['onRuntimeInitialized'] = function () {
  page.sound.addEventListener('click', function () { setSound(!soundOn); });
  page.again.addEventListener('click', run);
  // The speaker button never takes the focus, so no key (Space, Enter) can
  // press it; double-clicks on the buttons do not toggle full screen.
  page.sound.addEventListener('mousedown', function (event) { event.preventDefault(); });
  [page.sound, page.again].forEach(function (button) {
    button.addEventListener('dblclick', function (event) { event.stopPropagation(); });
  });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  ['touchstart', 'touchend', 'touchcancel'].forEach(function (type) {
    window.addEventListener(type, onTouch, { passive: false });
  });
  window.addEventListener('dblclick', toggleFullScreen);
  // A rotation, the browser's bars, a zoom or another screen's pixel ratio.
  window.addEventListener('resize', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  watchRatio();
  _web_set_look(crt ? 1 : 0);
  fit();
  // Read-only views for the curious and for tests.
  window['sparkshow'] = { status: status, stats: stats, picture: exactPicture, options: options };
  run();
};
})();
