// How long a report page takes to load and draw in headless Chromium: from
// the navigation to the first frame with the drawing on the screen, and the
// page's own stages (modhostReport.timings, ms since the navigation began).
//   node bench/report_load.mjs PAGE.html [RUNS]   -> one JSON line per run
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/modhost_report/browser.mjs';

const [page, runs = '3'] = process.argv.slice(2);
for (let r = 0; r < Number(runs); ++r) {
  // A fresh browser each time: nothing cached from the run before.
  const browser = await launch();
  try {
    const ms = await browser.open(pathToFileURL(resolve(page)).href, { timeoutMs: 120000 });
    const timings = await browser.evaluate('modhostReport.timings');
    console.log(JSON.stringify({ ready_ms: ms, ...timings, errors: browser.problems.console.length + browser.problems.exceptions.length }));
  } finally {
    await browser.close();
  }
}
