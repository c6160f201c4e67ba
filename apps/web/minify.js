// The page's scripts made small: node minify.js IN... >OUT writes IN with its
// local names shortened and without comments or spaces, through the parser
// and printer that emscripten's own JavaScript optimiser uses (acorn and
// terser, found from EM_ROOT, the emscripten folder). Names the script does
// not declare (the runtime's, the browser's) stay as they are. Several
// scripts go in one after another inside one function's scope, where each
// sees the names the ones before it declare, and none is left global.
'use strict';
const fs = require('fs');
const path = require('path');
const acorn = require('acorn');
const terser = require(path.join(process.env.EM_ROOT, 'third_party', 'terser'));

const files = process.argv.slice(2).map((name) => fs.readFileSync(name, 'utf8'));
const source = files.length === 1 ? files[0] : `(function () {\n${files.join('\n')}\n})();\n`;
const ast = terser.AST_Node.from_mozilla_ast(acorn.parse(source, { ecmaVersion: 'latest' }));
ast.figure_out_scope();
ast.compute_char_frequency();
ast.mangle_names();
process.stdout.write(ast.print_to_string({ beautify: false }) + '\n');
