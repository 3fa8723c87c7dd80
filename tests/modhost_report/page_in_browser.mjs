// The report page in headless Chromium, as a person would open it from disk:
// it loads with no console error and no network request, draws, switches
// between before and after, shows each kind of change in its colour where
// the change is, names what is clicked, and its summary table says what
// `modhost run --json` says.
//   node page_in_browser.mjs --modhost EXE --module MODULE --mesh MESH --out DIR
//        [--command NAME --exit CODE[,CODE]] [--known defects] [--picture FILE.png]
//   node page_in_browser.mjs --page FILE.html --out DIR [--known beyond|fell]
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { basename, join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { decodePng, launch } from './browser.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
mkdirSync(args.out, { recursive: true });

let failures = 0, passes = 0;
function check(ok, what) {
  if (ok) { ++passes; return; }
  ++failures;
  console.error(`FAILED: ${what}`);
}

// What each fixture is known to hold, in its own coordinates: where a change
// of each kind must show its colour, and what clicking one must say.
const known = {
  defects: {
    at: [
      ['short', [0, 2, 0]], ['short', [4, 0, 0]], ['short', [4, 2, 0]], // f 7, f 12 13
      ['merged', [1, 1, 0]],                                            // point 10 on 5
      ['merged', [1, 1, 0], 'after'],                                   // where they are one
      ['duplicate', [0.5, 0.5, 0]], ['duplicate', [1.5, 0.5, 0]],       // polygons 9 and 11
      ['nonplanar', [1.25, 1.25, 0.03]],                                // polygon 4
      ['triangles', [1.25, 1.25, 0.03]],
    ],
    clicks: [
      ['duplicate', [0.4, 0.3, 0], ['duplicate polygon removed', 'polygon #9 of the input', 'repeats polygon #1 of the input', 'by UNIFYPOLS',
        '(0, 0, 0)  point #1 of the output, #1 of the input']],
      ['merged', [1, 1, 0], ['points merged', 'point #5 of the input', '(1, 1, 0)', '(1, 1, 0)  point #10 of the input']],
      ['triangles', [1.25, 1.25, 0.03], ['triangle made', 'of the output', 'made from polygon #4 of the input', 'by TRIPLE', '(1, 2, 0)  point #8 of the output']],
    ],
  },
  beyond: {
    at: [['beyond', [750, 0.5, 0]], ['deleted', [750, 0.5, 0]]],
    clicks: [['beyond', [700, 0.5, 0], ['polygon selected beyond the volume', 'polygon #3 of the input']]],
  },
  fell: {
    // The sliver over (2, 0) twice and (3, 0.5): a line, its corners marked.
    at: [['fell', [2.5, 0.25, 0]], ['fell', [3, 0.5, 0]], ['merged', [2, 0, 0]]],
    clicks: [['fell', [3, 0.5, 0], ['polygon fell below three points', 'polygon #3 of the input', 'by MERGEPOINTS',
      '(2, 0, 0)  point #9 of the input', '(3, 0.5, 0)  point #8 of the output, #8 of the input']]],
  },
};

let page = args.page && resolve(args.page);
let json = null;
if (args.mesh) {
  const name = basename(args.mesh).replace(/\.[^.]*$/, '');
  page = resolve(join(args.out, `${name}.html`));
  const ext = args.mesh.split('.').pop();
  // Paths as a user in the source tree would type them: the README's picture
  // shows them.
  const here = (p) => relative(process.cwd(), resolve(p));
  const run = ['run', here(args.module), args.mesh, '-o', here(join(args.out, `${name}-cleaned.${ext}`)),
               '--report', page, '--json'];
  if (args.command) run.push('--command', args.command);
  let out, status = 0;
  try {
    out = execFileSync(args.modhost, run, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    out = e.stdout;
    status = e.status;
  }
  check(String(args.exit || 0).split(',').map(Number).includes(status), `modhost run ended with ${status}, expected ${args.exit || 0}`);
  json = JSON.parse(out);
}
const shots = (label) => join(args.out, `${basename(page, '.html')}-${label}.png`);
const colourOf = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
// Whether the colour shows within a few pixels of (x, y).
function shows(png, [x, y], rgb, reach = 3) {
  for (let dy = -reach; dy <= reach; ++dy)
    for (let dx = -reach; dx <= reach; ++dx) {
      const px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= png.width || py >= png.height) continue;
      const p = png.pixel(px, py);
      if (Math.abs(p[0] - rgb[0]) <= 6 && Math.abs(p[1] - rgb[1]) <= 6 && Math.abs(p[2] - rgb[2]) <= 6) return true;
    }
  return false;
}

const browser = await launch();
try {
  const ms = await browser.open(pathToFileURL(page).href);
  console.log(`${basename(page)}: ready in ${ms} ms`);
  const R = (expr) => browser.evaluate(`modhostReport.${expr}`);
  const legend = await R('legend()');
  const present = legend.filter((k) => k.count > 0);

  // Before and after, as they first show.
  const state0 = await R('state()');
  const first = await browser.screenshot();
  writeFileSync(shots(state0.view), first);
  await R(`setView(${JSON.stringify(state0.view === 'before' ? 'after' : 'before')})`);
  const second = await browser.screenshot();
  writeFileSync(shots(state0.view === 'before' ? 'after' : 'before'), second);
  if (present.length) check(!first.equals(second), 'switching between before and after changes the picture');
  await R('setWireframe(true)');
  const wired = await browser.screenshot();
  check(!wired.equals(second), 'the wireframe shows');
  await R('setWireframe(false)');

  // Each kind alone: its colour where its elements are.
  for (const kind of present) {
    await R(`showOnly(${JSON.stringify(kind.id)})`);
    const png = decodePng(await browser.screenshot());
    const rgb = colourOf(kind.colour);
    const canvas = await browser.evaluate('(() => { const r = document.getElementById("canvas").getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()');
    const all = await R(`elementsOf(${JSON.stringify(kind.id)})`);
    const inView = all.filter((e) => e.at[0] > canvas[0] + 4 && e.at[0] < canvas[2] - 4 && e.at[1] > canvas[1] + 40 && e.at[1] < canvas[3] - 4 && Math.abs(e.at[2]) < 1);
    const sample = inView.filter((_, i) => i % Math.max(1, Math.floor(inView.length / 25)) === 0);
    const missing = sample.filter((e) => !shows(png, e.at, rgb));
    check(sample.length > 0 && missing.length === 0,
      `${kind.label}: its colour ${kind.colour} shows at ${sample.length - missing.length} of ${sample.length} of its elements` +
      (missing.length ? ` (not at element ${missing[0].element}, ${missing[0].at.map(Math.round)})` : ''));
  }
  await R('showOnly(null)');

  // The fixture's known defects, at their known places.
  const facts = known[args.known];
  if (facts) {
    for (const [id, world, view] of facts.at) {
      const kind = legend.find((k) => k.id === id);
      await R(`showOnly(${JSON.stringify(id)})`);
      if (view) await R(`setView(${JSON.stringify(view)})`);
      const png = decodePng(await browser.screenshot());
      const at = await R(`project(${JSON.stringify(world)})`);
      check(kind && kind.count > 0 && shows(png, at, colourOf(kind.colour)), `${id} shows at ${world} (${at.map(Math.round)})${view ? ' in the ' + view + ' view' : ''}`);
    }
    for (const [id, world, words] of facts.clicks) {
      await R(`showOnly(${JSON.stringify(id)})`);
      const at = await R(`project(${JSON.stringify(world)})`);
      await browser.click(at[0], at[1]);
      const text = await browser.evaluate('document.getElementById("pick").hidden ? "" : document.getElementById("pick").textContent');
      for (const w of words) check(text.includes(w), `clicking the ${id} at ${world} names it: "${w}" in "${text.split('\n').join(' | ')}"`);
    }
    await R('showOnly(null)');
    await R('setView("before")');
  }
  if (args.picture) {
    await R('setWireframe(true)');
    writeFileSync(args.picture, await browser.screenshot());
    await R('setWireframe(false)');
  }

  // The summary table says what --json says.
  if (json) {
    const table = await browser.evaluate(`(() => {
      const f = (name) => document.querySelector('#run [data-field="' + name + '"]').textContent;
      const rows = [...document.querySelectorAll('#steps tbody tr')].map((tr) => ({
        report: tr.querySelector('[data-field="report"]').textContent,
        count: tr.querySelector('[data-field="count"]').textContent }));
      return { module: f('module'), command: f('command'), input: f('input'),
        before: [f('before.points'), f('before.polygons')], after: [f('after.points'), f('after.polygons')], rows };
    })()`);
    const num = (t) => Number(t.replace(/,/g, ''));
    check(table.module === json.module && table.command === json.command && table.input === json.input, 'the run: module, command and input as --json says');
    const pair = (c) => (c ? [c.points, c.polygons] : [undefined, undefined]);
    const same = (shown, counts) => shown.every((t, i) => (counts[i] === undefined ? t === '' : num(t) === counts[i]));
    check(same(table.before, pair(json.before)), `before: ${table.before} as --json says`);
    check(same(table.after, pair(json.after)), `after: ${table.after} as --json says`);
    const commands = json.commands || [];
    check(table.rows.length === commands.length, `one row per host command (${table.rows.length} of ${commands.length})`);
    commands.forEach((c, i) => {
      const row = table.rows[i] || {};
      check(row.report === `${c.command} ${c.action}` && (c.changed === undefined ? row.count === '' : num(row.count) === c.changed),
        `host command ${i + 1}: "${row.report}" ${row.count} as --json says "${c.command} ${c.action}" ${c.changed}`);
    });
    check((json.reports || []).every((r, i) => table.rows[i] && table.rows[i].report === r), 'the rows read as the summary\'s reports');
    if (!json.written) {
      const problems = await browser.evaluate('document.getElementById("problems").textContent');
      check(problems.includes(json.not_written_reason), `the page says why nothing was written: "${json.not_written_reason}"`);
    }
  }

  check(browser.problems.console.length === 0, `no console error (${browser.problems.console.join('; ')})`);
  check(browser.problems.exceptions.length === 0, `no page error (${browser.problems.exceptions.join('; ')})`);
  const others = browser.problems.requests.filter((u) => u !== pathToFileURL(page).href);
  check(others.length === 0, `no request but the page itself (${others.slice(0, 3).join(', ')})`);
} finally {
  await browser.close();
}
check(!browser.groupAlive(), 'no process of the browser is left');
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
