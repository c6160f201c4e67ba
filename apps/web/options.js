// The page's address options: ?seed=N (0..65535), ?repeat, ?frames=N,
// ?look=crt, ?at=WHEN. sparkshowOptions(location.search) reads them, warning
// in the console of each it ignores; page.js sends them to the show's worker.
// (Put before the module's factory in sparkshow.js.)

var sparkshowOptions = (function () {
'use strict';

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

return readOptions;
})();
