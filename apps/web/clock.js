// The page's clock measured against the web host it came from, with no
// server of ours: the host's Date response header has whole seconds, so small
// HEAD requests (not from a cache) for the page's own script, timed across
// the moment the host's second changes, bound the offset by their round
// trip. Each reply dated second S, asked at t1 and answered by t4 on this
// clock, puts the offset in [S - t4, S + 1 s - t1); after two requests,
// passes over the host's change of second spread up to eight requests across
// where it falls, so the bounds shrink eightfold a second down to about the
// round trip. The kit measures a web host for --clock the same way
// (src/host/clock_measure.cpp). Runs in the worker, beside host.js.

(function () {
'use strict';

var PASSES = 5;         // at most, one a second
var PASS_SAMPLES = 8;   // requests a pass, at most
var ENOUGH_MS = 2;      // done within this of twice the shortest round trip

function clockNow() {
  return performance.timeOrigin + performance.now();
}

function sleepUntil(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, Math.max(0, ms - clockNow())); });
}

// Measures against `url`'s host; `done(reading)` with { offsetMs,
// uncertaintyMs, roundTripMs } (the host's clock less this one's), or
// `done(null, why)`.
function measureWebClock(url, done) {
  var low = -Infinity;
  var high = Infinity;
  var trip = Infinity;
  var samples = 0;
  function sample() {
    var t1 = clockNow();
    return fetch(url, { method: 'HEAD', cache: 'no-store' }).then(function (reply) {
      var t4 = clockNow();
      var date = Date.parse(reply.headers.get('Date') || '');
      if (isNaN(date)) throw new Error('the web host sends no Date header');
      var lo = date - t4;
      var hi = date + 1000 - t1;
      if (samples && (lo >= high || hi <= low)) throw new Error("the web host's Date header moved unsteadily");
      low = Math.max(low, lo);
      high = Math.min(high, hi);
      trip = Math.min(trip, t4 - t1);
      samples++;
    });
  }
  var pass = 0;
  function passes() {
    var width = high - low;
    if (pass++ >= PASSES || width <= 2 * trip + ENOUGH_MS) return null;
    // The host's second changes on this clock at k s - offset: within
    // [k s - high, k s - low]. The next such window a round trip from now.
    var k = Math.ceil((clockNow() + trip + 1 + high) / 1000);
    var begin = k * 1000 - high;
    var n = Math.max(1, Math.min(PASS_SAMPLES, Math.floor(width / (trip + 1))));
    var chain = Promise.resolve();
    for (var i = 0; i < n; i++) {
      var middle = begin + (2 * i + 1) * width / (2 * n);
      chain = chain.then(sleepUntil.bind(null, middle - trip / 2)).then(sample);
    }
    return chain.then(passes);
  }
  sample().then(sample).then(passes).then(function () {
    done({ offsetMs: low + (high - low) / 2, uncertaintyMs: (high - low) / 2, roundTripMs: trip });
  }, function (problem) {
    done(null, problem && problem.message ? problem.message : String(problem));
  });
}

// "clock +412 ms ± 9 ms against this web host": the offset rounded, the
// bound rounded up.
function clockNote(reading) {
  var ms = Math.round(reading.offsetMs);
  return 'clock ' + (ms >= 0 ? '+' : '') + ms + ' ms \u00b1 ' +
         Math.ceil(reading.uncertaintyMs) + ' ms against this web host';
}

Module['measureWebClock'] = measureWebClock;
Module['clockNote'] = clockNote;
})();
