// Puts the report page together: bundles report.js with three.js into one
// minified script (esbuild), inlines it and the style into report.html with
// three.js's licence, and writes the page around its data marker as C++.
//   node build_page.mjs WEB_DIR NODE_MODULES OUT.cpp
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';

const [webDir, modules, outFile] = process.argv.slice(2);
if (!outFile) {
  console.error('usage: node build_page.mjs WEB_DIR NODE_MODULES OUT.cpp');
  process.exit(2);
}
const require = createRequire(resolve(modules, 'noop.js'));
const esbuild = require('esbuild');

const bundle = esbuild.buildSync({
  entryPoints: [join(webDir, 'report.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2022',
  legalComments: 'none',
  nodePaths: [modules],
  write: false,
  logLevel: 'warning',
}).outputFiles[0].text;

const licence = readFileSync(join(modules, 'three', 'LICENSE'), 'utf8');
const version = JSON.parse(readFileSync(join(modules, 'three', 'package.json'), 'utf8')).version;
const script = `/*! three.js ${version}, https://threejs.org\n${licence.replace(/\*\//g, '* /')}*/\n${bundle}`;
if (/<\/script/i.test(script) || /<!--/.test(script)) {
  console.error('build_page.mjs: the bundled script would end its script element early');
  process.exit(1);
}
const page = readFileSync(join(webDir, 'report.html'), 'utf8')
  .replace('/*STYLE*/', () => readFileSync(join(webDir, 'report.css'), 'utf8'))
  .replace('/*SCRIPT*/', () => script);
const [head, tail] = page.split('<!--DATA-->');
if (tail === undefined) {
  console.error('build_page.mjs: report.html has no <!--DATA--> marker');
  process.exit(1);
}

// Raw string literals in pieces, so that no compiler meets one huge literal.
const delimiter = 'PAGE';
function literal(text) {
  if (text.includes(`)${delimiter}"`)) throw new Error('the page holds the literal delimiter');
  const pieces = [];
  for (let at = 0; at < text.length; at += 8000) pieces.push(`R"${delimiter}(${text.slice(at, at + 8000)})${delimiter}"`);
  return pieces.join('\n');
}
writeFileSync(outFile, `// Made by tools/modhost/report/web/build_page.mjs; do not edit.
#include "report_page.h"

namespace modhost::report {

const char report_page_head[] =
${literal(head)};

const char report_page_tail[] =
${literal(tail)};

} // namespace modhost::report
`);
