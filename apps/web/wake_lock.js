// The screen kept on while the page wants it (a shared show's countdown and
// show) and is visible, through the Screen Wake Lock. The browser lets the
// lock go when the page is hidden; it is asked for again when the page is
// shown. Where there is no such lock, or the browser refuses it, a line in
// the console says so and the page goes on as before.
//
// Put before page.js in one scope (the Makefile): page.js calls wakeLock.want().
var wakeLock = (function () {
  'use strict';

  var wanted = false;
  var lock = null;      // the lock held
  var asking = false;   // a request under way

  function update() {
    var on = wanted && document.visibilityState === 'visible';
    if (lock && (lock.released || !on)) {
      lock.release();
      lock = null;
    }
    if (!on || lock || asking) return;
    if (!navigator.wakeLock) {
      console.info('sparkshow: the screen may go dark: this browser cannot keep it on');
      return;
    }
    asking = true;
    navigator.wakeLock.request('screen').then(function (held) {
      asking = false;
      lock = held;
      update();  // wanted no more, or hidden, meanwhile
    }, function (error) {
      asking = false;
      console.info('sparkshow: the screen may go dark: ' + error.message);
    });
  }

  // The script runs in the show's workers too, which have no window (one
  // started for the package's module from another origin has a stand-in
  // document).
  if (self.window) document.addEventListener('visibilitychange', update);

  return {
    // Holds the lock while `on` (and the page is visible), lets it go when not.
    want: function (on) {
      if (on === wanted) return;
      wanted = on;
      update();
    },
    // Whether the screen is kept on now.
    held: function () {
      return !!lock && !lock.released;
    },
  };
})();
