// The page's side of the show: the page as a user of <spark-show>
// (element.js, put before this), which it fills the visible viewport with,
// and around it the keys and touches, the buttons, the address's warnings,
// the hint of keys, full screen, the screen kept on through a shared show
// (wake_lock.js, put before this too) and the service worker that keeps the
// page offline. The address's query goes to the element
// as it is, and the element's worker reads it in wasm by the rules of every
// host. The show itself, its looks and its drawing run in the element's
// Worker, started from this same script (host.js, inside the module's
// factory): the page's main thread keeps only the page, and never
// instantiates the wasm.

(function () {
// In the worker: the show.
if (typeof window === 'undefined') {
  createSparkshow();
  return;
}

// Modifier flags of web_key (web_keys.h).
var KEY_CTRL = 1;
var KEY_ALT = 2;

var page = {
  sound: document.getElementById('sound'),
  hint: document.getElementById('hint'),
  warning: document.getElementById('warning'),
};
var show = document.querySelector('spark-show');
// The element's workers run this same script: from its file, or (the page in
// one file, sparkshow.html, where it is inline) from its text.
var served = !!document.currentScript.src;
var script = document.currentScript.src ||
  URL.createObjectURL(new Blob([document.currentScript.textContent], { type: 'text/javascript' }));

// The address's options as the worker read them: each ignored is warned of
// (by the element in the console) for a few seconds on the page; the hint of
// keys and touches shows where they reach the show (not a shared one); and
// the page's read-only views come up.
function takeOptions() {
  var warnings = show.warnings;
  if (warnings.length) {
    page.warning.textContent = warnings.map(function (warning) {
      return warning.replace(/^sparkshow: /, '');
    }).join('\n');
    page.warning.hidden = false;
  }
  page.hint.hidden = show.options.at !== null;
  // Read-only views for the curious and for tests: the element's status()
  // (with the page's screenAwake), stats(), picture(), settled() and options.
  window['sparkshow'] = show;
}

// A shared show keeps the screen on through its countdown and show, until
// it ends or stops.
function keepAwake() {
  wakeLock.want(!!show.options && show.options.at !== null && !!show.status() && show.status().running);
}

// The visible viewport in CSS pixels: the visual viewport where there is one
// (a phone's browser bars come and go, its layout viewport may be larger).
// The element fills it and fits the picture in.
function fit() {
  var v = window.visualViewport;
  var view = v ? [v.offsetLeft, v.offsetTop, v.width, v.height] : [0, 0, innerWidth, innerHeight];
  show.style.cssText = 'left:' + view[0] + 'px;top:' + view[1] + 'px;width:' + view[2] + 'px;height:' + view[3] + 'px';
}

// --- keys and full screen ------------------------------------------------------------

// Keys down now, by code: true for those that went down while no show ran,
// whose auto-repeat is no new key for the show that then begins.
var held = {};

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

// A key for the show: its KeyboardEvent code and key, with Ctrl and Alt.
function sendKey(code, key, modifiers) {
  show.key(code, key, modifiers);
}

function onKeyUp(event) {
  delete held[event.code];
}

function onKeyDown(event) {
  var running = show.status().running;
  var wasHeld = held[event.code] && event.repeat;
  if (!event.repeat) held[event.code] = !running;
  // F11 (and Alt+Enter, as on the desktop) are the page's own full-screen keys
  // and never reach the show.
  var enter = event.code === 'Enter' || event.code === 'NumpadEnter';
  if (event.code === 'F11' || event.key === 'F11' || (enter && event.altKey)) {
    event.preventDefault();
    if (!event.repeat) toggleFullScreen();
    return;
  }
  // The system's own shortcuts (Cmd on a Mac) stay the browser's; once the
  // program has ended, keys are the page's (Enter on the element's Play).
  if (!running || event.metaKey || event.isComposing || browserKey(event)) return;
  // Of the keys only Escape reaches a shared show: any other would take this
  // screen's show away from the others'.
  if (show.options.at !== null && event.code !== 'Escape') return;
  // Holding Enter on Play must not send the new show its auto-repeat.
  if (wasHeld) {
    event.preventDefault();
    return;
  }
  var modifiers = (event.ctrlKey ? KEY_CTRL : 0) | (event.altKey ? KEY_ALT : 0);
  if (show.takesKey(event.code, event.key, modifiers)) {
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
  if (!show.status().running || !escape && show.options.at !== null) return;
  sendKey(escape ? 'Escape' : 'Space', escape ? 'Escape' : ' ', 0);
}

// Whether an event is on a button: the page's, or the element's Play.
function onButton(event) {
  return event.composedPath()[0].closest('button');
}

function onTouch(event) {
  if (onButton(event)) return;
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

function setSound(on) {
  show.muted = !on;
  page.sound.setAttribute('aria-pressed', on ? 'true' : 'false');
  page.sound.title = on ? 'Sound is on: click to turn it off' : 'Sound is off: click to turn it on';
}

function start() {
  page.sound.addEventListener('click', function () { if (show.options) setSound(show.muted); });
  // The speaker button never takes the focus, so no key (Space, Enter) can
  // press it; double-clicks on the buttons (the element's Play too) do not
  // toggle full screen.
  page.sound.addEventListener('mousedown', function (event) { event.preventDefault(); });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  ['touchstart', 'touchend', 'touchcancel'].forEach(function (type) {
    window.addEventListener(type, onTouch, { passive: false });
  });
  window.addEventListener('dblclick', function (event) { if (!onButton(event)) toggleFullScreen(); });
  // A rotation, the browser's bars or a zoom.
  window.addEventListener('resize', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  fit();
  // The element's status, and whether the page keeps the screen on.
  show.status = function () {
    var view = Object.getPrototypeOf(show).status.call(show);
    if (view) view.screenAwake = wakeLock.held();
    return view;
  };
  show.addEventListener('options', takeOptions);
  show.addEventListener('start', keepAwake);
  show.addEventListener('end', keepAwake);
  // At the end, the element's Play (again) has the focus: Enter plays again.
  show.addEventListener('end', function () { show.shadowRoot.querySelector('button').focus({ preventScroll: true }); });
  show.setAttribute('address', location.search);
  customElements.define('spark-show', sparkShowElement(script));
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
