// The page's side of the show: the layout, the keys and touches, the buttons,
// the message overlay, full screen and the audio context. The address's
// options are read by the worker, in wasm, by the rules of every host. The
// show itself, its looks and its drawing run in a dedicated
// Worker started from this same script (host.js, inside the module's factory),
// which owns the canvas as an OffscreenCanvas: the page's main thread keeps
// only the page. The page never instantiates the wasm.
//
// The page tells the worker of display ticks, keys, the canvas's size, the
// sound and whether the page is hidden; the worker answers each message with
// the run's status, which the page keeps for window.sparkshow.

(function () {
'use strict';

// In the worker: the show.
if (typeof document === 'undefined') {
  createSparkshow();
  return;
}

// Modifier flags of web_key (web_keys.h).
var KEY_CTRL = 1;
var KEY_ALT = 2;

var page = {
  screen: document.getElementById('screen'),
  sound: document.getElementById('sound'),
  again: document.getElementById('again'),
  message: document.getElementById('message'),
  hint: document.getElementById('hint'),
  warning: document.getElementById('warning'),
};
// The worker runs this same script: from its file, or (the page in one file,
// sparkshow.html, where it is inline) from its text.
var script = document.currentScript.src ||
  URL.createObjectURL(new Blob([document.currentScript.textContent], { type: 'text/javascript' }));
var served = !!document.currentScript.src;

function showProblem(text) {
  wakeLock.want(false);
  page.message.textContent = text;
  page.message.hidden = false;
}

var options = null;  // the address's options, once the worker has read them (main.cpp)

// --- the worker: messages out, answers in -------------------------------------------

var worker = null;
var sent = 0;          // messages sent to the worker
var status = null;     // its last answer: the run's status (host.js)
var running = false;   // the program is running, as far as the page has heard
var ends = 0;          // runs ended, as far as the page has heard
var keyNames = '';     // the show's named keys, each after a space (main.cpp's key table)
var keyCharacters = '';  // the PC's characters of codes 128 to 255
var settling = [];     // settled()'s promises, until the worker has taken all sent
var pictures = [];     // picture()'s promises, in order

// Script time of each frame (ms) over the last frames (the worker's).
var workTimes = new Float64Array(1024);
var workFrames = 0;

function send(message, transfer) {
  sent++;
  worker.postMessage(message, transfer || []);
}

function onAnswer(event) {
  var s = event.data;
  if (s.problem) {
    running = false;
    showProblem(s.problem);
    return;
  }
  status = s;
  if (s.options) takeOptions(s.options);
  s.work.forEach(function (ms) { workTimes[workFrames++ % workTimes.length] = ms; });
  if (s.keyTable) {
    keyNames = s.keyTable.slice(0, -128);
    keyCharacters = s.keyTable.slice(-128);
  }
  // A shared show's message: its countdown before the start, its catching up.
  if (options.at !== null) {
    if (page.message.textContent !== s.note) page.message.textContent = s.note;
    if (page.message.hidden !== !s.note) page.message.hidden = !s.note;
  }
  if (s.extra) pictures.shift()(s.extra);
  if (s.taken !== sent) return;
  // The worker has taken all the page sent: its status is the page's.
  if (!running && s.running) begin();
  running = s.running;
  // A shared show keeps the screen on through its countdown and show.
  wakeLock.want(running && options.at !== null);
  if (s.ends > ends) {
    ends = s.ends;
    page.again.hidden = false;
    page.again.focus({ preventScroll: true });
  }
  settling.splice(0).forEach(function (resolve) { resolve(); });
}

// The address's options as the worker read them: each ignored is warned of
// in the console and, for a few seconds, on the page; the hint of keys and
// touches shows where they reach the show (not a shared one); and the page's
// read-only views come up.
function takeOptions(read) {
  read.warnings.forEach(function (warning) { console.warn(warning); });
  if (read.warnings.length) {
    page.warning.textContent = read.warnings.map(function (warning) {
      return warning.replace(/^sparkshow: /, '');
    }).join('\n');
    page.warning.hidden = false;
  }
  delete read.warnings;
  options = read;
  page.hint.hidden = options.at !== null;
  if (options.tile) fit();
  // Read-only views for the curious and for tests.
  window['sparkshow'] = { status: readStatus, stats: stats, picture: exactPicture, settled: settled,
                          options: options };
}

// --- the picture ---------------------------------------------------------------------

var deviceSize = [0, 0];  // the canvas's size in device pixels, as last sent

// The visible viewport in CSS pixels: the visual viewport where there is one
// (a phone's browser bars come and go, its layout viewport may be larger).
function viewport() {
  var v = window.visualViewport;
  return v ? [v.offsetLeft, v.offsetTop, v.width, v.height] : [0, 0, window.innerWidth, window.innerHeight];
}

// The 4:3 rectangle, as large as the viewport allows, in whole device pixels
// so that the picture does not straddle them; the whole viewport for a
// screen of a wall (?tile), which shows its part of the wall's picture. The
// worker draws the canvas at that size.
function fit() {
  var screen = page.screen;
  var ratio = window.devicePixelRatio || 1;
  var view = viewport();
  var tiled = options && options.tile;
  var width = tiled ? view[2] : Math.min(view[2], view[3] * 4 / 3);
  var deviceWidth = Math.max(1, Math.floor(width * ratio));
  var deviceHeight = Math.max(1, tiled ? Math.floor(view[3] * ratio) : Math.floor(deviceWidth * 3 / 4));
  if (deviceSize[0] !== deviceWidth || deviceSize[1] !== deviceHeight) {
    deviceSize = [deviceWidth, deviceHeight];
    if (worker) send({ size: deviceSize });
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

// The exact look's last picture as the EGA shows it (640x350), on a canvas of
// its own: a promise, as the worker has it.
function exactPicture() {
  return new Promise(function (resolve) {
    pictures.push(function (pixels) {
      var canvas = document.createElement('canvas');
      canvas.width = 640;
      canvas.height = 350;
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels), 640, 350), 0, 0);
      resolve(canvas);
    });
    send({ picture: true });
  });
}

// --- the display's ticks -----------------------------------------------------------
//
// The page's requestAnimationFrame paces the worker, which is sent each
// tick's timestamp: every browser that runs the page has it (not every one
// gives a worker one of its own), it stops in a hidden tab as the page's
// painting does, and one clock serves every browser. A tick comes to the
// worker only once it has answered all before it; a worker still at work
// misses the tick as a slow page would, and its frame clock makes up for it
// at the next (host.js).

var ticking = false;

function onTick(t) {
  if (!running) {
    ticking = false;
    return;
  }
  requestAnimationFrame(onTick);
  if (!status || status.taken === sent) send({ tick: t });
}

function tick() {
  if (!ticking) requestAnimationFrame(onTick);
  ticking = true;
}

// --- sound -----------------------------------------------------------------------
//
// The worker renders each frame's samples (the speaker's click model in wasm)
// at the audio context's rate and posts them straight to an AudioWorklet
// through a MessageChannel; the worklet keeps them in a ring and plays them on
// the audio thread. Its module is the source below, in a data: address: the
// page asks for no file of its own for it.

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
      // The page sends the port the worker's samples come through. A message
      // there is a frame's samples, or null: forget what is queued.
      this.port.onmessage = (event) => {
        event.data.onmessage = (message) => {
          var samples = message.data;
          if (!samples) {
            this.read = this.write;
            this.primed = false;
            return;
          }
          for (var i = 0; i < samples.length; i++) this.ring[(this.write + i) & 32767] = samples[i];
          this.write += samples.length;
          if (this.write - this.read > this.limit) this.read = this.write - this.prime;
        };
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
var audio = null;       // the audio context, once the sound was first turned on
var soundOn = false;
var audioPlayed = 0;    // samples handed to the audio output so far

function startAudio() {
  var context = window.AudioContext && new AudioContext();
  if (!context || !context.audioWorklet) {
    // AudioWorklet needs a secure page (https or this machine).
    console.warn('sparkshow: this browser gives the page no AudioWorklet; the show stays silent');
    if (context) context.close();
    return;
  }
  audio = context;
  var frame = Math.ceil(context.sampleRate / options.fps);
  // Not a Blob's address: Chromium loads no worklet from a Blob made by a page
  // opened from disk (sparkshow.html).
  var url = 'data:text/javascript;charset=utf-8,' + encodeURIComponent('(' + speakerModule + ')()');
  context.audioWorklet.addModule(url).then(function () {
    var node = new AudioWorkletNode(context, 'sparkshow-speaker', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      // Played once a block and two frames are queued; more than about six
      // frames behind, the oldest are dropped.
      processorOptions: { prime: AUDIO_BLOCK + 2 * frame, limit: 2 * AUDIO_BLOCK + 6 * frame },
    });
    node.port.onmessage = function (event) { audioPlayed = event.data; };
    node.connect(context.destination);
    var channel = new MessageChannel();
    node.port.postMessage(channel.port1, [channel.port1]);
    send({ sound: { port: channel.port2 } }, [channel.port2]);
  });
  send({ sound: { rate: context.sampleRate } });
}

function setSound(on) {
  if (!options) return;  // the worker has not started the show yet
  if (on && !audio) startAudio();
  if (!audio) return;
  soundOn = on;
  send({ sound: { on: on } });
  if (on) {
    audio.resume();
  } else {
    audio.suspend();
  }
  page.sound.setAttribute('aria-pressed', on ? 'true' : 'false');
  page.sound.title = on ? 'Sound is on: click to turn it off' : 'Sound is off: click to turn it on';
}

// --- keys and full screen ------------------------------------------------------------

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

// Whether the show takes a keydown, decided here because the page must keep
// the browser from acting on it (or not) before the worker hears of it. The
// rule is web_dos_key's (web_keys.cpp) on the tables of dos_keys.cpp that the
// worker sent: a named key by its code or its key; Ctrl with a letter, by the
// key or by the key's place; Alt with a letter or a digit, likewise; else a
// single character, printable ASCII or of the PC's character set.
function showKey(code, key, modifiers) {
  if (keyNames.indexOf(' ' + code + ' ') >= 0 || keyNames.indexOf(' ' + key + ' ') >= 0) return true;
  var c = Array.from(key).length === 1 ? key : '';
  if (modifiers === KEY_CTRL) return /^[a-z]$/i.test(c) || /^Key[A-Z]$/.test(code);
  if (modifiers === KEY_ALT) return /^[a-z0-9]$/i.test(c) || /^(Key[A-Z]|Digit\d)$/.test(code);
  return c >= ' ' && c <= '~' || c !== '' && keyCharacters.indexOf(c) >= 0;
}

// A key for the show: its KeyboardEvent code and key, with Ctrl and Alt.
function sendKey(code, key, modifiers) {
  send({ key: [code, key, modifiers] });
}

function onKeyUp(event) {
  delete held[event.code];
  delete heldAtStart[event.code];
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
  if (showKey(event.code, event.key, modifiers)) {
    sendKey(event.code, event.key, modifiers);
    event.preventDefault();
  }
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

// A run has begun (the worker's first, or "Play again").
function begin() {
  running = true;
  heldAtStart = Object.assign({}, held);
  page.again.hidden = true;
  tick();
}

function again() {
  begin();
  send({ run: true });
}

// The run's status as named fields: the worker's (main.cpp's Status, the
// pictures presented, the loudest sample) and the page's.
function readStatus() {
  var s = status || { presented: 0, audioPeak: 0 };
  var view = { running: running, presented: s.presented, soundOn: soundOn, audioPeak: s.audioPeak,
               audioPlayed: audioPlayed, screenAwake: wakeLock.held() };
  // main.cpp's Status, in its order.
  ['frames', 'videoMode', 'clicks', 'letterPauses', 'exitStatus', 'keysWaiting', 'keysPushed', 'lastKey',
   'keysDropped'].forEach(function (name, i) { view[name] = status ? s.show[i] : 0; });
  // The clock against the web host, once measured (host.js).
  view['clock'] = status ? status.clock : null;
  return view;
}

// Script time per frame (ms) over the last frames, presenting time, and the
// worker's time over the page's messages in total.
function stats() {
  var n = Math.min(workFrames, workTimes.length);
  var sorted = Array.prototype.slice.call(workTimes, 0, n).sort(function (a, b) { return a - b; });
  var sum = 0;
  for (var i = 0; i < n; i++) sum += sorted[i];
  var s = status || { presented: 0, presentMs: 0, firstFrameMs: -1, busyMs: 0 };
  return {
    frames: workFrames,
    meanMs: n ? sum / n : 0,
    medianMs: n ? sorted[n >> 1] : 0,
    p95Ms: n ? sorted[Math.min(n - 1, Math.floor(n * 0.95))] : 0,
    maxMs: n ? sorted[n - 1] : 0,
    presentMeanMs: s.presented ? s.presentMs / s.presented : 0,
    firstFrameMs: s.firstFrameMs,
    workerMs: s.busyMs,
  };
}

// Resolves once the worker has taken all the page sent it, with the status
// up to date.
function settled() {
  return new Promise(function (resolve) {
    if (!status || status.taken !== sent) settling.push(resolve);
    else resolve();
  });
}

function start() {
  page.sound.addEventListener('click', function () { setSound(!soundOn); });
  page.again.addEventListener('click', again);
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
  fit();
  if (!page.screen.transferControlToOffscreen || !window.Worker) {
    showProblem('This browser cannot draw the show off the page\'s main thread: it has no OffscreenCanvas ' +
                '(Chrome and Edge 91, Firefox 105, Safari 16.4 and later have it).');
    return;
  }
  try {
    worker = new Worker(script);
  } catch (e) {
    showProblem(location.protocol === 'file:'
      ? 'The show cannot start from a file: browsers load its sparkshow.wasm only from a ' +
        'web server (for example, python3 -m http.server in its folder).'
      : 'The show could not start: ' + e.message);
    return;
  }
  worker.onmessage = onAnswer;
  worker.onerror = function (event) {
    running = false;
    showProblem('The show stopped: ' + event.message);
  };
  // Nothing runs while the page is hidden, whether or not its ticks go on.
  document.addEventListener('visibilitychange', function () { send({ visible: !document.hidden }); });
  var canvas = page.screen.transferControlToOffscreen();
  send({ init: { canvas: canvas, search: location.search, size: deviceSize, origin: performance.timeOrigin,
                 visible: !document.hidden } },
       [canvas]);
  // Offline after the first visit (sw.js): where the page is served with its
  // files, and the browser gives it service workers (https, or this machine).
  if (served && navigator.serviceWorker && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.info('sparkshow: no offline play: ' + e.message);
    });
  }
}

start();
})();
