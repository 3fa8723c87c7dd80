// Validates one .gltf or .glb with the Khronos glTF validator and prints its
// report's issues as JSON: {"errors": n, "warnings": n, "messages": [...]}.
// Buffers and images the file names by relative URIs are read from its folder.
//   node validate.mjs NODE_MODULES FILE
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, file] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const validator = require('gltf-validator');

const bytes = new Uint8Array(fs.readFileSync(file));
const folder = path.dirname(file);
const report = await validator.validateBytes(bytes, {
  uri: path.basename(file),
  maxIssues: 0,
  externalResourceFunction: (uri) =>
    new Promise((resolve, reject) => {
      fs.readFile(path.join(folder, decodeURIComponent(uri)), (err, data) =>
        err ? reject(err.toString()) : resolve(new Uint8Array(data)));
    }),
});
const issues = report.issues;
console.log(JSON.stringify({
  errors: issues.numErrors,
  warnings: issues.numWarnings,
  messages: issues.messages.filter((m) => m.severity <= 1)
    .map((m) => ({ code: m.code, severity: m.severity, pointer: m.pointer, message: m.message })),
}));
