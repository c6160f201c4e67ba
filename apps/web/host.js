// The show's side of the page, run inside the module's factory in a dedicated
// Worker (page.js starts it): the picture on the page's canvas, which the page
// handed over as an OffscreenCanvas, the frame clock, the keys the page sends
// and the frame's sound, which goes straight to the audio thread.
//
// The program runs in wasm on the kit's stage (main.cpp), which paces the
// frames as in every host and waits through hostWait: a moment due at the
// display's last tick (a quarter frame of slack) returns at once; otherwise
// the picture is presented and the program sleeps (Asyncify) until a display
// tick at which the moment is due. A show alone keeps time by the ticks, a
// shared show (?at=) by the wall clock. Each message from the page is
// answered with the run's status (post), which the page keeps for its
// read-only views.
// Nothing here allocates per frame but that answer and the frame's samples
// while the sound is on (the Asyncify runtime takes and frees a block of its
// own at each sleep). The code keeps to a scope of its own, apart from the
// runtime's names around it.

(function () {
'use strict';

var FRAME_MS = 0;                   // the show's frame time (its ?fps=), whatever the display's
var SLACK_US = 0;                   // a quarter frame: absorbs the jitter of a display's ticks
var SCREEN_W = 640;
var SCREEN_H = 350;
var LOOKS = ['exact', 'crt', 'long'];  // by their numbers in wasm (look::Look)
var KEY_TEXT_SIZE = 64;  // bytes for each of a key's code and key (main.cpp)

var options = null;      // the page's address options, read in wasm (main.cpp)
var pageOrigin = 0;      // the page's performance.timeOrigin: its ticks are on its clock
var canvas = null;       // the page's canvas, an OffscreenCanvas here
var screenContext = null;
var started = false;     // a run has begun
var running = false;     // the program is running (asleep between frames, or at work)
var ends = 0;            // runs ended
// A still of the show (reduced motion): the run goes unpaced and unseen to its
// frame limit, whose picture is then drawn; it counts as no run ended.
var still = false;
// The show seen (the page shown and the element in view), as the element
// last said; a still is drawn unseen, whatever it says.
var shown = true;

// --- the picture ---------------------------------------------------------------
//
// The program (main.cpp) draws the picture at the canvas's size in device
// pixels, in either look, and lists the rectangles it drew; only those are
// copied onto the canvas, which the browser then shows pixel for pixel. It
// is the kit's view (host/view.h), every host's picture at that size: the
// exact look by the sharp rule, or a colour monitor's picture faded by the
// show's time.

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

// The canvas at the page's new size, drawn whole.
function resize(size) {
  canvas.width = size[0];
  canvas.height = size[1];
  if (indexPointer) {
    _web_present(canvas.width, canvas.height);
    screenContext.putImageData(pictureImage(canvas.width, canvas.height), 0, 0);
  }
}

var firstFrameMs = -1;   // when the first frame was shown, on the page's clock
var presentMs = 0;       // time spent presenting, in total
var presented = 0;

function present() {
  if (!indexPointer) return;
  var start = performance.now();
  var count = _web_present(canvas.width, canvas.height);
  if (count) {
    var shown = pictureImage(canvas.width, canvas.height);
    var rects = _web_rects() >> 2;
    for (var r = 0; r < count; r++) {
      var at = rects + 4 * r;
      screenContext.putImageData(shown, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
    }
  }
  var end = performance.now();
  if (firstFrameMs < 0) firstFrameMs = performance.timeOrigin + end - pageOrigin;
  presentMs += end - start;
  presented++;
}

// --- the frame clock -----------------------------------------------------------
//
// The page's requestAnimationFrame gives the ticks (page.js): each tick's
// timestamp comes here, on the page's clock.

var lastTick = 0;       // the last tick's timestamp
var wakeProgram = null;
var waitUntil = -1;     // the moment the program sleeps until (tickUs's clock); -1: the next tick
var presentDue = false; // a present waits for the program's next sleep

// Script time of each frame: from handing control to the program to its next
// frame hook. The page is sent those of each answer's frames.
var workStart = 0;
var workTimes = [];

// The clock measured against the web host (clock.js), unless ?clock=off:
// added to the page's clock, which the show's schedule runs on.
var clockOffsetMs = 0;
var clock = null;   // for the status: { offsetMs, uncertaintyMs, roundTripMs, note }, or { problem }

var note = '';      // what the page's message says: a shared show's countdown
var progress = '';  // or its catching up (main.cpp)

// Until a shared show's start the page counts down; from then on it says
// only what main.cpp has it say. Returns the time to the start from `wall`
// (ms since 1970).
function countDown(wall) {
  var ahead = options.at - (wall + clockOffsetMs);
  note = ahead > 0 ? 'The show begins in ' + Math.ceil(ahead / 1000) + ' s' +
                     (clock && clock.note ? '; ' + clock.note : '')
                   : progress;
  return ahead;
}

// The last tick on the wall clock's scale, in microseconds.
function tickUs() {
  return (pageOrigin + lastTick + clockOffsetMs) * 1000;
}

function onTick(t) {
  lastTick = t;
  if (options.at !== null) countDown(pageOrigin + t);
  if (!wakeProgram) return;  // not asleep: not begun yet, at work, or ended
  if (waitUntil >= 0 && tickUs() + SLACK_US < waitUntil) return;
  var resume = wakeProgram;
  wakeProgram = null;
  workStart = performance.now();
  resume();
}

function waitForTick(wake) {
  wakeProgram = wake;
}

// The program sleeps through an import that is called twice: once to suspend,
// and again with the same arguments when the program resumes (Asyncify's
// rewind), which must only end the sleep.
var asleep = false;

function hostWait(untilUs) {
  if (still) return;
  if (asleep) {
    asleep = false;
    return Asyncify.handleSleep(waitForTick);
  }
  if (untilUs >= 0 && tickUs() + SLACK_US >= untilUs) return;
  if (presentDue) present();
  presentDue = false;
  waitUntil = untilUs;
  asleep = true;
  return Asyncify.handleSleep(waitForTick);
}

function hostPresent(now) {
  if (still) return;
  if (now) {
    present();
  } else {
    presentDue = true;
  }
}

function hostFrame(samples, count) {
  if (workTimes.length < 1024) workTimes.push(performance.now() - workStart);
  if (count > 0) queueSamples(samples, count);
  workStart = performance.now();
}

function hostNowUs() {
  return (performance.timeOrigin + performance.now() + clockOffsetMs) * 1000;
}

function hostNote(text) {
  progress = text && text[0].toUpperCase() + text.slice(1);
  if (options.at !== null) countDown(Date.now());
}

// The hooks that main.cpp imports.
Module['hostStart'] = hostStart;
Module['hostNowUs'] = hostNowUs;
Module['hostTickUs'] = tickUs;
Module['hostWait'] = hostWait;
Module['hostPresent'] = hostPresent;
Module['hostFrame'] = hostFrame;
Module['hostNote'] = hostNote;

// --- sound -----------------------------------------------------------------------
//
// Each frame's samples, rendered by the speaker's click model in wasm at the
// audio context's rate, are posted straight to the page's AudioWorklet
// through a port the page gave (a MessageChannel's): one small array a frame
// while the sound is on.

var speaker = null;   // the port to the worklet, once the page has one
var soundOn = false;
var audioPeak = 0;    // the loudest sample queued so far

function queueSamples(pointer, count) {
  if (!soundOn || !speaker) return;
  var samples = new Float32Array(count);
  var base = pointer >> 1;
  for (var i = 0; i < count; i++) {
    var sample = HEAP16[base + i] / 32768;
    samples[i] = sample;
    if (Math.abs(sample) > audioPeak) audioPeak = Math.abs(sample);
  }
  speaker.postMessage(samples, [samples.buffer]);
}

// The page's sound: on or off, with the context's sample rate the first time
// and the worklet's port once it has one. What the worklet has queued is
// forgotten at each change (a null message).
function setSound(given) {
  if (given.rate) _web_sample_rate(given.rate);
  if (given.port) speaker = given.port;
  if (given.on !== undefined) {
    soundOn = given.on;
    _web_sound(soundOn ? 1 : 0);
  }
  if (speaker) speaker.postMessage(null);
}

// --- keys --------------------------------------------------------------------------

// A key from the page into the keyboard buffer: its KeyboardEvent code and
// key, with Ctrl and Alt (web_keys.h). Straight into the export, while the
// program sleeps.
function sendKey(key) {
  if (!running) return;
  var text = _web_key_text();
  stringToUTF8(key[0], text, KEY_TEXT_SIZE);
  stringToUTF8(key[1], text + KEY_TEXT_SIZE, KEY_TEXT_SIZE);
  _web_key(key[2]);
}

// --- running the program ---------------------------------------------------------------

// Runs the show; `stillFrame` > 0: a still of that frame (or of the frame
// limit, if sooner).
function run(stillFrame) {
  still = stillFrame > 0;
  _web_visible(still || shown ? 1 : 0);
  started = true;
  running = true;
  workStart = performance.now();
  presentDue = false;
  progress = '';
  var at = options.at;
  if (at !== null) countDown(Date.now());
  // The export returns when the program first sleeps (Asyncify); it ends later.
  // A shared show is seeded there as a PC started at its start.
  var frames = still && !(options.frames && options.frames < stillFrame) ? stillFrame : options.frames;
  var result = _web_run(options.seed, options.repeat ? 1 : 0, frames, at === null ? -1 : at * 1000, options.fps);
  (Asyncify.currData ? Asyncify.whenDone() : Promise.resolve(result))
    .then(function () {
      running = false;
      if (!still) ends++;
      still = false;
      _web_visible(shown ? 1 : 0);
      present();  // the last picture stays: graphics after Escape, the blank text screen after the finale
    });
}

// Where the new run's picture lives: 640x350 colour indices.
function hostStart(index) {
  indexPointer = index;
}

// --- the page's messages and the answers -----------------------------------------------

var taken = 0;        // the page's messages taken
var busyMs = 0;       // time taken over them, in total: this thread's work
var keyTable = null;  // sent once: what the page needs to tell the show's keys (main.cpp)
var addressOptions = null;  // sent once: the address options, with the warnings of those ignored

var STATUS_INTS = 9;  // main.cpp's Status: 32-bit ints, which the page names

// The run's status and what changed for the page since the last answer.
function post(extra, transfer) {
  var at = _web_status() >> 2;
  var s = { taken: taken, running: running, ends: ends, presented: presented, audioPeak: audioPeak,
            note: note, work: workTimes, busyMs: busyMs, presentMs: presentMs, firstFrameMs: firstFrameMs,
            show: HEAP32.slice(at, at + STATUS_INTS), clock: clock };
  if (keyTable) s.keyTable = keyTable;
  keyTable = null;
  if (addressOptions) s.options = addressOptions;
  addressOptions = null;
  workTimes = [];
  s.extra = extra;
  postMessage(s, transfer || []);
}

// The exact look's last picture as the EGA shows it, 640x350 RGBA, a copy.
// The view is taken after the call: making the picture may grow the memory,
// which leaves views taken before it on a detached buffer.
function exactPicture() {
  var pointer = _web_exact_picture();
  return HEAPU8.slice(pointer, pointer + SCREEN_W * SCREEN_H * 4).buffer;
}

function take(message) {
  if (message.init) {
    var init = message.init;
    options = readAddress(init.search);
    addressOptions = options;
    FRAME_MS = 1000 / options.fps;
    SLACK_US = 1000 * FRAME_MS / 4;
    pageOrigin = init.origin;
    canvas = init.canvas;
    // desynchronized: the canvas is handed to the compositor without a copy
    // of the whole picture at each present; browsers without it ignore it.
    screenContext = canvas.getContext('2d', { alpha: false, desynchronized: true });
    _web_set_look(LOOKS.indexOf(options.look));
    shown = init.visible;
    resize(init.size);
    var table = _web_key_table() >> 1;
    var end = table;
    while (HEAPU16[end]) end++;
    keyTable = String.fromCharCode.apply(null, HEAPU16.subarray(table, end));
    if (options.clock) measureClock();
    run(init.still);
  } else if (message.run) {
    run(0);
  } else if (message.tick !== undefined) {
    onTick(message.tick);
  } else if (message.key) {
    sendKey(message.key);
  } else if (message.size) {
    resize(message.size);
  } else if (message.sound) {
    setSound(message.sound);
  } else if (message.visible !== undefined) {
    // Unseen (the page hidden, the element out of view), the show stands
    // still (the stage's visible()) however the display ticks; seen again, a
    // shared one rejoins its grid.
    shown = message.visible;
    _web_visible(still || shown ? 1 : 0);
  }
  taken++;
}

// Measures the clock against the web host, on the show's own script (the
// worker's, or the one a worker started from a blob loaded: the package's
// module served from another origin); the show follows the result (a shared
// show's schedule is on the clock).
function measureClock() {
  var script = typeof document !== 'undefined' ? document.currentScript.src : self.location.href;
  Module['measureWebClock'](script, function (reading, problem) {
    if (reading) {
      clockOffsetMs = reading.offsetMs;
      reading.note = Module['clockNote'](reading);
      clock = reading;
    } else {
      clock = { problem: problem };
      console.warn('sparkshow: the clock cannot be measured against this web host: ' + problem);
    }
    if (options.at !== null) countDown(Date.now());
    post();
  });
}

// The page's address options (its query), as the kit reads them (main.cpp's
// AddressOptions), with the warnings of those it ignored.
function readAddress(search) {
  var bytes = lengthBytesUTF8(search);
  stringToUTF8(search, _web_address_text(bytes), bytes + 1);
  var at = _web_read_address();
  var read = HEAP32.subarray((at >> 2) + 2, (at >> 2) + 10);
  return { seed: read[0], repeat: read[1] === 1, frames: read[2], look: LOOKS[read[3]] || 'exact',
           at: read[5] ? HEAPF64[at >> 3] : null, fps: read[4], clock: read[6] === 1, tile: read[7] === 1,
           warnings: UTF8ToString(_web_address_warnings()).split('\n').slice(0, -1) };
}

// Messages that come before the runtime is up wait for it.
var waiting = [];

// Each message is answered from a task of its own, after the browser has
// taken what this one drew (and after a run that ended in it): the page's
// canvas then shows at least what the answer tells. The time from taking the
// message to answering it is this thread's work, the canvas's hand-over to
// the compositor included.
var answers = new MessageChannel();

self.onmessage = function (event) {
  if (waiting) {
    waiting.push(event.data);
    return;
  }
  var start = performance.now();
  take(event.data);
  answers.port2.postMessage([start, !!event.data.picture]);
};

answers.port1.onmessage = function (event) {
  busyMs += performance.now() - event.data[0];
  if (event.data[1]) {
    var pixels = exactPicture();
    post(pixels, [pixels]);
  } else {
    post();
  }
};

Module['onAbort'] = function (what) {
  var reason = String(what).replace(/ Build with -s ASSERTIONS=1 for more info\.?/, '').replace(/\.$/, '');
  running = false;
  postMessage({ problem: started ? 'The show stopped: ' + reason
                                 : 'The show could not start: sparkshow.wasm did not load (' + reason + ').' });
};

Module['onRuntimeInitialized'] = function () {
  var given = waiting;
  waiting = null;
  given.forEach(function (message) { self.onmessage({ data: message }); });
};
})();
