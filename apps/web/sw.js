// The page's service worker: after the first visit the page plays offline.
//
// At install it fetches the page's files from the server (past the HTTP
// cache) into a cache named after the build: the build writes a digest of all
// of their contents into CACHE, so a new build is a new worker with a new
// cache. It takes over only once no page of the old one is open (no
// skipWaiting): each page keeps to the files of its own build, and a new
// script never meets an old wasm. Once active it deletes the caches of older
// builds (of this copy of the page: an origin's caches are shared by every
// copy on its site) and answers the page's requests from its cache, the
// page's address whatever its query (the show's options); what it does not
// hold goes to the network.
'use strict';

var PREFIX = 'sparkshow ' + self.registration.scope + ' ';
var CACHE = PREFIX + '@VERSION@';
var FILES = ['./', 'index.html', 'sparkshow.js', 'sparkshow.wasm', 'manifest.webmanifest', 'icon-192.png',
             'icon-512.png', 'icon-maskable-512.png'];

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) { return new Request(file, { cache: 'reload' }); }));
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf(PREFIX) === 0 && name !== CACHE;
    }).map(function (name) { return caches.delete(name); }));
  }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(request, { ignoreSearch: request.mode === 'navigate' });
  }).then(function (kept) {
    return kept || fetch(request);
  }));
});
