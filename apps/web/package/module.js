
// The package's ES module: element.js above, then this. Importing it defines
// <spark-show> where there is a DOM; where there is none (a server-side
// render) it touches nothing, and SparkShow is undefined.

// The worker's script, beside this module; sparkshow.wasm is beside it. A
// worker must come from the page's origin: for a module served from another
// (a CDN), the worker is a script of the page's own that loads the show's
// script from there, which then finds its wasm beside itself.
function workerScript() {
  var url = new URL('./sparkshow.js', import.meta.url).href;
  if (new URL(url).origin === location.origin) return url;
  var text = JSON.stringify(url);
  return URL.createObjectURL(new Blob(['var document={currentScript:{src:' + text + '}};importScripts(' + text + ')'],
                                      { type: 'text/javascript' }));
}

var worker = null;

// Defines the element under `name` (by default spark-show), unless a class
// is defined there already: returns the class defined under it.
export function defineSparkShow(name) {
  name = name || 'spark-show';
  var defined = customElements.get(name);
  if (defined) return defined;
  worker = worker || workerScript();
  var element = sparkShowElement(worker);
  customElements.define(name, element);
  return element;
}

export var SparkShow = typeof customElements === 'undefined' ? undefined : defineSparkShow();
