// The page in one file: node single.js PAGE-FOLDER OUT.html writes the built
// page's index.html with sparkshow.js inline and sparkshow.wasm inside it as
// base64 (a data: address, which the runtime fetches as it would the file).
// The page starts its worker from the inline script's own text (page.js), so
// the file asks for no other: it runs opened from disk, where browsers load
// no wasm or worker from a file. What only a served page has goes: the
// manifest, with its icons (the service worker is registered only by a page
// served with its files).
'use strict';
const fs = require('fs');
const path = require('path');

function fail(message) {
  process.stderr.write(`single.js: ${message}\n`);
  process.exit(1);
}

if (process.argv.length !== 4) fail('usage: node single.js PAGE-FOLDER OUT.html');
const [folder, out] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(folder, name));

const wasm = read('sparkshow.wasm').toString('base64');
let script = read('sparkshow.js').toString('utf8');
// The runtime's name for its wasm file, whatever minify.js has called it.
const file = '="sparkshow.wasm";';
if (script.split(file).length !== 2) fail(`sparkshow.js names its wasm not once as ${file}`);
script = script.replace(file, () => `="data:application/octet-stream;base64,${wasm}";`);
// Inside a script element these would end it early or change how it is read.
if (/<\/script|<!--|<script/i.test(script)) fail('sparkshow.js holds text that cannot go inside a <script> element');

let html = read('index.html').toString('utf8');
const element = '<script src="sparkshow.js"></script>';
if (html.split(element).length !== 2) fail(`index.html has not one ${element}`);
html = html.replace(/^<link rel="manifest"[^>]*>\n/m, '');
html = html.replace(element, () => `<script>${script}</script>`);
// Anything else the page would load.
const other = /(?:src|href)="(?!data:)[^"]*"/.exec(html.replace(/<script>[\s\S]*<\/script>/, ''));
if (other) fail(`index.html loads another file: ${other[0]}`);

fs.writeFileSync(`${out}.tmp`, html);
fs.renameSync(`${out}.tmp`, out);
