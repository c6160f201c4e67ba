// The page's script made small: node minify.js IN >OUT writes IN with its
// local names shortened and without comments or spaces, through the parser
// and printer that emscripten's own JavaScript optimiser uses (acorn and
// terser, found from EM_ROOT, the emscripten folder). Names the script does
// not declare (the runtime's, the browser's) stay as they are.
'use strict';
const fs = require('fs');
const path = require('path');
const acorn = require('acorn');
const terser = require(path.join(process.env.EM_ROOT, 'third_party', 'terser'));

const source = fs.readFileSync(process.argv[2], 'utf8');
const ast = terser.AST_Node.from_mozilla_ast(acorn.parse(source, { ecmaVersion: 'latest' }));
ast.figure_out_scope();
ast.compute_char_frequency();
ast.mangle_names();
process.stdout.write(ast.print_to_string({ beautify: false }) + '\n');
