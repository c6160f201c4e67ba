// <spark-show>: the show inside any page, in a box of its own. Each element
// starts a dedicated Worker from the show's script (workerUrl: sparkshow.js,
// the module's factory with host.js, sparkshow.wasm beside it), hands it a
// canvas of its shadow root as an OffscreenCanvas and paces it with the
// page's display ticks; the worker runs and draws the show (host.js). The
// element's main-thread part keeps only its box, its sound and its messages.
//
// sparkShowElement(workerUrl) makes the element's class; nothing here
// touches the browser until it is called, so the page's script (page.js, the
// page as the element's user) and the package's ES module (package/) both
// hold it, and the module can be imported where there is no DOM.
//
// Attributes: the options of a page's address, each by its name (seed, at,
// look, repeat, frames, fps, read by the kit's rules as the page's address
// is, with a warning in the console for each ignored), after those of
// `address` (a query, "?seed=1&look=crt", as a page's address has it).
// Changed after the start, they start the show anew in a new worker; `muted`
// turns the sound off or on at once.

function sparkShowElement(workerUrl) {

// Modifier flags of web_key (web_keys.h).
var KEY_CTRL = 1;
var KEY_ALT = 2;
var AUDIO_BLOCK = 128;  // an AudioWorklet's render quantum
// With reduced motion the show starts on a still of this frame (20 s in,
// under way at every seed) and plays from power-on at Play.
var STILL_FRAME = 1200;
var OPTIONS = ['address', 'seed', 'at', 'look', 'repeat', 'frames', 'fps'];

// The worklet's module: never called here, its source is the module's (in a
// data: address, so that the show asks for no file of its own for it). The
// worker's samples come through a port the element sends it; a message there
// is a frame's samples, or null: forget what is queued.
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
      // The count played goes back to the element now and then.
      if (n && (this.blocks++ & 31) === 0) this.port.postMessage(this.played);
      return true;
    }
  });
}

// One run of the element's show, from its connection (or a restart) to its
// removal: the worker, the canvas it draws, the ticks, the sound.
function play(host, root) {
  var canvas = document.createElement('canvas');
  var button = root.querySelector('button');
  var message = root.querySelector('p');
  root.prepend(canvas);
  host.options = null;

  var worker = null;
  var sent = 0;          // messages sent to the worker
  var status = null;     // its last answer: the run's status (host.js)
  var running = false;   // the program is running, as far as the element has heard
  var ends = 0;          // runs ended, as far as the element has heard
  var still = matchMedia('(prefers-reduced-motion: reduce)').matches;  // on the still, until Play
  var inView = true;     // in view (IntersectionObserver)
  var visible = !document.hidden;  // in view and the page shown: the show runs only then
  var shownFrames = 0;   // frames at the last `frame` event
  var finale = false;    // the run's finale told of
  var keyNames = '';     // the show's named keys, each after a space (main.cpp's key table)
  var keyCharacters = '';  // the PC's characters of codes 128 to 255
  var settling = [];     // settled()'s promises, until the worker has taken all sent
  var pictures = [];     // picture()'s promises, in order
  var workTimes = new Float64Array(1024);  // script time of each frame (ms), the worker's
  var workFrames = 0;

  function send(given, transfer) {
    sent++;
    worker.postMessage(given, transfer);
  }

  function tell(name, detail) {
    host.dispatchEvent(new CustomEvent(name, { detail: detail }));
  }

  function say(text) {
    if (message.textContent !== text) message.textContent = text;
    if (message.hidden !== !text) message.hidden = !text;
  }

  function problem(text) {
    running = false;
    say(text);
    tell('end', { frame: status ? status.show[0] : 0, exitStatus: -1, problem: text });
  }

  function onAnswer(event) {
    var s = event.data;
    if (s.problem) return problem(s.problem);
    status = s;
    s.work.forEach(function (ms) { workTimes[workFrames++ % workTimes.length] = ms; });
    if (s.keyTable) {
      keyNames = s.keyTable.slice(0, -128);
      keyCharacters = s.keyTable.slice(-128);
    }
    if (s.options) {
      s.options.warnings.forEach(function (warning) { console.warn(warning); });
      host.warnings = s.options.warnings;
      delete s.options.warnings;
      host.options = s.options;
      if (s.options.tile) fit();
      tell('options', s.options);
    }
    // A shared show's countdown before the start, its catching up.
    if (host.options.at !== null) say(s.note);
    if (s.extra) pictures.shift()(s.extra);
    if (s.taken !== sent) return;
    // The worker has taken all the element sent: its status is the element's.
    if (!running && s.running) begin();
    running = s.running;
    if (!still) {
      var frames = s.show[0];
      if (frames > shownFrames) tell('frame', { frame: frames });
      shownFrames = frames;
      if (!finale && s.show[3]) tell('finale', { frame: frames });
      finale = finale || s.show[3] > 0;
    }
    if (s.ends > ends) {
      ends = s.ends;
      button.hidden = false;
      tell('end', { frame: s.show[0], exitStatus: s.show[4] });
    }
    settling.splice(0).forEach(function (resolve) { resolve(); });
  }

  // --- the box -------------------------------------------------------------------
  //
  // The 4:3 rectangle, as large as the element's box allows, centred, in
  // whole device pixels so that the picture does not straddle them. The
  // worker draws the canvas at that size, by the kit's view rule.

  var deviceSize = [0, 0];

  function fit() {
    var ratio = devicePixelRatio || 1;
    var box = host.getBoundingClientRect();
    // A screen of a wall (tile) fills its whole box, its part of the wall's picture.
    var tiled = host.options && host.options.tile;
    var width = Math.max(1, Math.floor((tiled ? box.width : Math.min(box.width, box.height * 4 / 3)) * ratio));
    var height = Math.max(1, Math.floor(tiled ? box.height * ratio : width * 3 / 4));
    if (deviceSize[0] !== width || deviceSize[1] !== height) {
      deviceSize = [width, height];
      if (worker) send({ size: deviceSize });
    }
    var place = function (at, size, whole) {
      return (Math.floor(at * ratio + (size * ratio - whole) / 2) / ratio - at) + 'px';
    };
    canvas.style.cssText = 'width:' + width / ratio + 'px;height:' + height / ratio + 'px;left:' +
      place(box.left, box.width, width) + ';top:' + place(box.top, box.height, height);
  }

  // A change of the device pixel ratio alone (a window moved to another
  // screen) resizes no box.
  var ratioWatch = null;
  function watchRatio() {
    ratioWatch = matchMedia('(resolution: ' + (devicePixelRatio || 1) + 'dppx)');
    ratioWatch.onchange = function () { fit(); watchRatio(); };
  }

  var resized = new ResizeObserver(fit);
  // Out of view or on a hidden page, the element sends no ticks, and tells
  // the worker, whose show then runs nothing however ticks come: it stands
  // still, and goes on when it is seen again (a shared show on its grid).
  function checkSeen() {
    var now = inView && !document.hidden;
    if (now !== visible) {
      visible = now;
      if (worker) send({ visible: now });
    }
    tick();
  }
  var seen = new IntersectionObserver(function (entries) {
    inView = entries[entries.length - 1].isIntersecting;
    checkSeen();
  });
  document.addEventListener('visibilitychange', checkSeen);

  // --- the display's ticks ---------------------------------------------------------
  //
  // The page's requestAnimationFrame paces the worker, which is sent each
  // tick's timestamp: it stops in a hidden tab as the page's painting does. A
  // tick comes to the worker only once it has answered all before it; a
  // worker still at work misses the tick as a slow page would, and its frame
  // clock makes up for it at the next (host.js).

  var ticking = false;

  function onTick(t) {
    if (!running || !visible || !worker) {
      ticking = false;
      return;
    }
    requestAnimationFrame(onTick);
    if (!status || status.taken === sent) send({ tick: t });
  }

  function tick() {
    if (!ticking && running && visible) {
      ticking = true;
      requestAnimationFrame(onTick);
    }
  }

  // --- sound -----------------------------------------------------------------------
  //
  // The worker renders each frame's samples (the speaker's click model in
  // wasm) at the audio context's rate and posts them straight to the
  // worklet through a MessageChannel; the worklet plays them on the audio
  // thread.

  var audio = null;     // the audio context, once the sound was first turned on
  var soundOn = false;
  var audioPlayed = 0;  // samples handed to the audio output so far

  function startAudio() {
    var context = window.AudioContext && new AudioContext();
    if (!context || !context.audioWorklet) {
      // AudioWorklet needs a secure page (https or this machine).
      console.warn('sparkshow: this browser gives the page no AudioWorklet; the show stays silent');
      if (context) context.close();
      return;
    }
    audio = context;
    var frame = Math.ceil(context.sampleRate / host.options.fps);
    // Not a Blob's address: Chromium loads no worklet from a Blob made by a
    // page opened from disk (sparkshow.html).
    var url = 'data:text/javascript;charset=utf-8,' + encodeURIComponent('(' + speakerModule + ')()');
    context.audioWorklet.addModule(url).then(function () {
      if (!worker) return;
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

  // The sound as `muted` says, once the worker has read the options. A
  // browser starts an audio context only after a user's gesture on the page:
  // before one, the sound stays off.
  function sound() {
    var on = !host.hasAttribute('muted');
    if (!host.options || !worker || on === soundOn && audio) return;
    if (on && !audio) startAudio();
    if (!audio) return;
    soundOn = on;
    send({ sound: { on: on } });
    if (on) audio.resume();
    else audio.suspend();
  }

  // --- running the program -----------------------------------------------------------

  function begin() {
    running = true;
    finale = false;
    shownFrames = 0;
    button.hidden = true;
    if (!still) tell('start', {});
    tick();
  }

  function start() {
    still = false;
    begin();
    send({ run: true });
  }

  button.onclick = start;

  // The options as the attributes give them: `address`'s query, then each
  // attribute of an option by its name.
  var query = new URLSearchParams(host.getAttribute('address') || '');
  OPTIONS.slice(1).forEach(function (name) {
    if (host.hasAttribute(name)) query.append(name, host.getAttribute(name));
  });

  var link = {
    // A key for the show: its KeyboardEvent code and key, with Ctrl and Alt.
    key: function (code, key, modifiers) {
      if (running) send({ key: [code, key, modifiers || 0] });
    },
    // Whether the show takes a keydown, decided here so that the page can
    // keep the browser from acting on it before the worker hears of it. The
    // rule is web_dos_key's (web_keys.cpp) on the tables of dos_keys.cpp that
    // the worker sent: a named key by its code or its key; Ctrl with a
    // letter, by the key or by the key's place; Alt with a letter or a digit,
    // likewise; else a single character, printable ASCII or of the PC's
    // character set.
    takesKey: function (code, key, modifiers) {
      if (keyNames.indexOf(' ' + code + ' ') >= 0 || keyNames.indexOf(' ' + key + ' ') >= 0) return true;
      var c = Array.from(key).length === 1 ? key : '';
      if (modifiers === KEY_CTRL) return /^[a-z]$/i.test(c) || /^Key[A-Z]$/.test(code);
      if (modifiers === KEY_ALT) return /^[a-z0-9]$/i.test(c) || /^(Key[A-Z]|Digit\d)$/.test(code);
      return c >= ' ' && c <= '~' || c !== '' && keyCharacters.indexOf(c) >= 0;
    },
    play: start,
    sound: sound,
    // The run's status as named fields: the worker's (main.cpp's Status, the
    // pictures presented, the loudest sample) and the element's.
    status: function () {
      var s = status || { presented: 0, audioPeak: 0 };
      var view = { running: running, still: still, visible: visible, presented: s.presented, soundOn: soundOn,
                   audioPeak: s.audioPeak, audioPlayed: audioPlayed };
      ['frames', 'videoMode', 'clicks', 'letterPauses', 'exitStatus', 'keysWaiting', 'keysPushed', 'lastKey',
       'keysDropped'].forEach(function (name, i) { view[name] = status ? s.show[i] : 0; });
      // The clock against the web host, once measured (host.js).
      view.clock = status ? status.clock : null;
      return view;
    },
    // Script time per frame (ms) over the last frames, presenting time, and
    // the worker's time over the element's messages in total.
    stats: function () {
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
    },
    // The exact look's last picture as the EGA shows it (640x350), on a
    // canvas of its own, as the worker has it.
    picture: function () {
      return new Promise(function (resolve) {
        pictures.push(function (pixels) {
          var c = document.createElement('canvas');
          c.width = 640;
          c.height = 350;
          c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels), 640, 350), 0, 0);
          resolve(c);
        });
        send({ picture: true });
      });
    },
    // Resolves once the worker has taken all the element sent it, with the
    // status up to date.
    settled: function () {
      return new Promise(function (resolve) {
        if (!status || status.taken !== sent) settling.push(resolve);
        else resolve();
      });
    },
    // The element left the page (or starts anew): the worker and the sound end.
    end: function () {
      resized.disconnect();
      seen.disconnect();
      document.removeEventListener('visibilitychange', checkSeen);
      ratioWatch.onchange = null;
      if (worker) worker.terminate();
      worker = null;
      running = false;
      if (audio) audio.close();
      canvas.remove();
      say('');
      button.hidden = true;
    },
  };

  watchRatio();
  resized.observe(host);
  seen.observe(host);
  fit();
  if (!canvas.transferControlToOffscreen || !window.Worker) {
    problem('This browser cannot draw the show off the page\'s main thread: it has no OffscreenCanvas ' +
            '(Chrome and Edge 91, Firefox 105, Safari 16.4 and later have it).');
    return link;
  }
  try {
    worker = new Worker(workerUrl);
  } catch (e) {
    problem(location.protocol === 'file:'
      ? 'The show cannot start from a file: browsers load its sparkshow.wasm only from a ' +
        'web server (for example, python3 -m http.server in its folder).'
      : 'The show could not start: ' + e.message);
    return link;
  }
  worker.onmessage = function (event) {
    onAnswer(event);
    if (event.data.options) sound();
  };
  worker.onerror = function (event) { problem('The show stopped: ' + event.message); };
  var offscreen = canvas.transferControlToOffscreen();
  // With reduced motion, a still of the show and Play; else the show.
  button.hidden = !still;
  send({ init: { canvas: offscreen, search: query.toString(), size: deviceSize, origin: performance.timeOrigin,
                 visible: visible, still: still ? STILL_FRAME : 0 } }, [offscreen]);
  return link;
}

var STYLE = ':host{display:block;position:relative;aspect-ratio:4/3;background:#000}' +
  'canvas,p,button{position:absolute;margin:0}p{inset:40% 0 auto;text-align:center;font:16px system-ui;color:#ccc}' +
  'button{left:50%;top:50%;translate:-50% -50%;padding:8px 18px;font:16px system-ui}[hidden]{display:none}';

class SparkShow extends HTMLElement {
  static get observedAttributes() { return OPTIONS.concat('muted'); }

  constructor() {
    super();
    this.attachShadow({ mode: 'open' }).innerHTML =
      '<style>' + STYLE + '</style><button part="play" hidden>Play</button><p part="message" hidden></p>';
    this.options = null;   // the options as the worker read them, once it has
    this.warnings = [];    // and the warnings of those it ignored
  }

  connectedCallback() { this.run = play(this, this.shadowRoot); }

  disconnectedCallback() {
    this.run.end();
    this.run = null;
  }

  // An option changed: the show starts anew, once for the changes made
  // together; `muted` turns the sound off or on at once.
  attributeChangedCallback(name) {
    var self = this;
    if (!self.run) return;
    if (name === 'muted') return self.run.sound();
    if (self.restart) return;
    self.restart = true;
    queueMicrotask(function () {
      self.restart = false;
      if (!self.run) return;
      self.run.end();
      self.run = play(self, self.shadowRoot);
    });
  }

  get muted() { return this.hasAttribute('muted'); }
  set muted(on) { this.toggleAttribute('muted', !!on); }

  // The graceful stop: the key that leads to the finale, THE END. A shared
  // show takes no key but Escape.
  finale() { this.key('Space', ' '); }
  // Ends the show now, on its last picture (Escape).
  stop() { this.key('Escape', 'Escape'); }
}

// The rest are the run's: key, takesKey, play (from power-on, after the end
// or from the still that reduced motion starts on), status, stats, picture
// and settled. Off the page there is no run: they do nothing (null).
['key', 'takesKey', 'play', 'status', 'stats', 'picture', 'settled'].forEach(function (name) {
  SparkShow.prototype[name] = function (a, b, c) { return this.run ? this.run[name](a, b, c) : null; };
});
return SparkShow;
}
