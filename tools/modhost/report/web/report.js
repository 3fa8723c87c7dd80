// The report page: reads the run's data from the page itself, draws the mesh
// after the run and before it with three.js, and every logged change in its
// kind's colour. window.modhostReport is the page's small interface for
// scripts (the browser tests use it).
import {
  AmbientLight, BufferAttribute, BufferGeometry, Color, DirectionalLight, DoubleSide, Group,
  LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshLambertMaterial,
  PerspectiveCamera, Points, PointsMaterial, Raycaster, Scene, ShapeUtils, Vector2, Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const NONE = 0xffffffff;
// How long each stage of loading took (ms since the page began), for the benchmark.
const timings = {};
const mark = (name) => { timings[name] = Math.round(performance.now()); };
mark('script');
const meta = JSON.parse(document.getElementById('report-data').textContent);
const summary = JSON.parse(document.getElementById('report-summary').textContent);

// ---- data --------------------------------------------------------------------

function bytesOf(id) {
  const text = document.getElementById(id).textContent;
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const bin = atob(text.replace(/\s+/g, ''));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
  return out;
}
function typed(id, Type) {
  const b = bytesOf(id);
  // fromBase64 gives a fresh buffer at offset 0, so any element size fits.
  return new Type(b.buffer, b.byteOffset, b.byteLength / Type.BYTES_PER_ELEMENT);
}
const SizeType = { u8: Uint8Array, u16: Uint16Array, u32: Uint32Array }[meta.mesh.sizes];
const mesh = {
  positions: typed('mesh-positions', Float32Array),
  indices: typed('mesh-indices', Uint32Array),
  sizes: typed('mesh-sizes', SizeType),
};
mesh.starts = new Uint32Array(mesh.sizes.length + 1);
for (let p = 0; p < mesh.sizes.length; ++p) mesh.starts[p + 1] = mesh.starts[p] + mesh.sizes[p];
const el = {
  kind: typed('el-kind', Uint8Array),
  step: typed('el-step', Uint32Array),
  input: typed('el-input', Uint32Array),
  output: typed('el-output', Uint32Array),
  related: typed('el-related', Uint32Array),
  first: typed('el-first', Uint32Array),
  count: typed('el-count', { u8: Uint8Array, u16: Uint16Array, u32: Uint32Array }[meta.element_sizes]),
  points: typed('el-points', Uint32Array),
  pointsInput: typed('el-points-input', Uint32Array),
  extra: typed('el-extra', Float32Array),
};
mark('decoded');
const SPLIT = meta.kinds.find((k) => k.id === 'split').code;
const TRIANGLE = meta.kinds.find((k) => k.id === 'triangles').code;
const FELL = meta.kinds.find((k) => k.id === 'fell').code;
const center = meta.center;
const kindName = (code) => ({
  0: 'short polygon deleted', 1: 'polygon deleted', 2: 'point deleted', 3: 'points merged',
  4: 'duplicate polygon removed', 5: 'non-planar face', 6: 'face split into triangles',
  7: 'triangle made', 8: 'polygon selected beyond the volume', 9: 'point selected beyond the volume',
  10: 'polygon fell below three points',
})[code];
const isPointKind = (code) => code === 2 || code === 3 || code === 9;

// Every vertex the page draws, in one attribute: the output's points, then the
// positions of logged points that are gone.
const allPositions = new Float32Array(mesh.positions.length + el.extra.length);
allPositions.set(mesh.positions);
allPositions.set(el.extra, mesh.positions.length);
const extraBase = mesh.positions.length / 3;
// An element's corners as vertex numbers: the output polygon it is, or its own
// list of output points and gone points.
function cornerRefs(e) {
  if (el.count[e] === 0 && el.output[e] !== NONE && !isPointKind(el.kind[e]))
    return mesh.indices.subarray(mesh.starts[el.output[e]], mesh.starts[el.output[e] + 1]);
  const out = new Uint32Array(el.count[e]);
  for (let k = 0; k < out.length; ++k) {
    const ref = el.points[el.first[e] + k];
    out[k] = ref & 0x80000000 ? extraBase + (ref & 0x7fffffff) : ref;
  }
  return out;
}

// ---- triangulation for drawing -------------------------------------------------

// Appends the triangles of the polygon with corners c (vertex numbers into
// pos) to out, returning the new length. Quads take the diagonal that keeps
// both halves facing the same way; larger polygons are ear-clipped in their
// best projection.
function triangulateInto(pos, c, out, w) {
  const n = c.length;
  if (n < 3) return w;
  if (n === 3) { out[w] = c[0]; out[w + 1] = c[1]; out[w + 2] = c[2]; return w + 3; }
  const P = (k, a) => pos[3 * c[k] + a];
  if (n === 4) {
    const ux = P(1, 0) - P(0, 0), uy = P(1, 1) - P(0, 1), uz = P(1, 2) - P(0, 2);
    const vx = P(2, 0) - P(0, 0), vy = P(2, 1) - P(0, 1), vz = P(2, 2) - P(0, 2);
    const wx = P(3, 0) - P(0, 0), wy = P(3, 1) - P(0, 1), wz = P(3, 2) - P(0, 2);
    const ax = uy * vz - uz * vy, ay = uz * vx - ux * vz, az = ux * vy - uy * vx;
    const bx = vy * wz - vz * wy, by = vz * wx - vx * wz, bz = vx * wy - vy * wx;
    if (ax * bx + ay * by + az * bz >= 0) {
      out[w] = c[0]; out[w + 1] = c[1]; out[w + 2] = c[2]; out[w + 3] = c[0]; out[w + 4] = c[2]; out[w + 5] = c[3];
    } else {
      out[w] = c[0]; out[w + 1] = c[1]; out[w + 2] = c[3]; out[w + 3] = c[1]; out[w + 4] = c[2]; out[w + 5] = c[3];
    }
    return w + 6;
  }
  // Newell normal: drop its largest axis.
  let x = 0, y = 0, z = 0;
  for (let k = 0; k < n; ++k) {
    const j = (k + 1) % n;
    x += (P(k, 1) - P(j, 1)) * (P(k, 2) + P(j, 2));
    y += (P(k, 2) - P(j, 2)) * (P(k, 0) + P(j, 0));
    z += (P(k, 0) - P(j, 0)) * (P(k, 1) + P(j, 1));
  }
  const ax = Math.abs(x), ay = Math.abs(y), az = Math.abs(z);
  const [u, v] = az >= ax && az >= ay ? [0, 1] : ax >= ay ? [1, 2] : [2, 0];
  const contour = [];
  for (let k = 0; k < n; ++k) contour.push(new Vector2(P(k, u), P(k, v)));
  let tris = ShapeUtils.triangulateShape(contour, []);
  if (tris.length !== n - 2) { tris = []; for (let k = 1; k + 1 < n; ++k) tris.push([0, k, k + 1]); }
  for (const t of tris) { out[w] = c[t[0]]; out[w + 1] = c[t[1]]; out[w + 2] = c[t[2]]; w += 3; }
  return w;
}

// The output's faces as triangles in one index: the polygons that `last`
// marks come after all others, so the before view draws the first part
// only. triStart[p] is where polygon p's triangles begin.
function meshTriangles(last) {
  const sizes = mesh.sizes, starts = mesh.starts, idx = mesh.indices;
  let count = 0;
  for (let p = 0; p < sizes.length; ++p) if (sizes[p] >= 3) count += sizes[p] - 2;
  const index = new Uint32Array(3 * count);
  const triStart = new Uint32Array(sizes.length + 1);
  let w = 0, firstPart = 0;
  for (const pass of [0, 1]) {
    for (let p = 0; p < sizes.length; ++p) {
      if (last[p] !== pass) continue;
      triStart[p] = w;
      const n = sizes[p];
      if (n >= 3) w = triangulateInto(allPositions, idx.subarray(starts[p], starts[p] + n), index, w);
    }
    if (pass === 0) firstPart = w;
  }
  return { index, triStart, firstPart };
}

// Every polygon edge once per polygon (a two-point polygon is its one edge),
// in the same two parts.
function meshEdges(last) {
  const sizes = mesh.sizes, starts = mesh.starts, idx = mesh.indices;
  let count = 0;
  for (let p = 0; p < sizes.length; ++p) count += sizes[p] < 2 ? 0 : sizes[p] === 2 ? 1 : sizes[p];
  const out = new Uint32Array(2 * count);
  let w = 0, firstPart = 0;
  for (const pass of [0, 1]) {
    for (let p = 0; p < sizes.length; ++p) {
      if (last[p] !== pass) continue;
      const n = sizes[p], s = starts[p];
      if (n < 2) continue;
      const edges = n === 2 ? 1 : n;
      for (let k = 0; k < edges; ++k) { out[w++] = idx[s + k]; out[w++] = idx[s + ((k + 1) % n)]; }
    }
    if (pass === 0) firstPart = w;
  }
  return { index: out, firstPart };
}

// ---- the scene ---------------------------------------------------------------

const canvas = document.getElementById('canvas');
const renderer = new WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
const scene = new Scene();
scene.background = new Color(0x20242a);
scene.add(new AmbientLight(0xffffff, 1.2));
const sun = new DirectionalLight(0xffffff, 1.6);
scene.add(sun);
const radius = meta.radius > 0 ? meta.radius : 1;
const camera = new PerspectiveCamera(40, 1, radius / 1000, radius * 100);
const controls = new OrbitControls(camera, canvas);
controls.enableDamping = false;
controls.screenSpacePanning = true;

const positionAttr = new BufferAttribute(allPositions, 3);
// Flat shading needs no normals: the faces' own slopes light them.
const baseMaterial = new MeshLambertMaterial({ color: 0xb8bcc2, side: DoubleSide, flatShading: true, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 });
const wireMaterial = new LineBasicMaterial({ color: 0x5a6b80 });

function geometryOf(indexAttr, start, count) {
  const g = new BufferGeometry();
  g.setAttribute('position', positionAttr);
  if (indexAttr) g.setIndex(indexAttr);
  if (count !== undefined) g.setDrawRange(start, count);
  return g;
}
const indexOf = (array) => new BufferAttribute(array instanceof Uint32Array ? array : new Uint32Array(array), 1);

// Triangles made in the output, which the before view leaves out.
const madeInOutput = new Uint8Array(mesh.sizes.length);
for (let e = 0; e < el.kind.length; ++e)
  if (el.kind[e] === TRIANGLE && el.output[e] !== NONE && el.output[e] < madeInOutput.length) madeInOutput[el.output[e]] = 1;
const baseTris = meshTriangles(madeInOutput);
const baseTriIndex = indexOf(baseTris.index);
let baseEdges = null, baseEdgeIndex = null; // made when the wireframe is first asked for

// What an element draws: faces (three points or more), edges (two points or
// more) and markers (points; the ends of two-point polygons, and the corners
// of a polygon that merging left below three points, which has no area to
// show).
function buildKindLayer(codes, colour, asBase) {
  const faces = [], faceOwner = [], edges = [], edgeOwner = [], marks = [], markOwner = [];
  const tri = new Uint32Array(3 * 256);
  for (let e = 0; e < el.kind.length; ++e) {
    if (!codes.includes(el.kind[e])) continue;
    const c = cornerRefs(e), n = c.length;
    if (isPointKind(el.kind[e]) || n === 1) {
      for (let k = 0; k < n; ++k) { marks.push(c[k]); markOwner.push(e); }
      continue;
    }
    if (n >= 3) {
      const p = el.count[e] === 0 ? el.output[e] : NONE;
      if (p !== NONE && mesh.sizes[p] === n) {
        // Its triangles are the output's own.
        for (let t = baseTris.triStart[p], end = t + 3 * (n - 2); t < end; t += 3) {
          faces.push(baseTris.index[t], baseTris.index[t + 1], baseTris.index[t + 2]);
          faceOwner.push(e);
        }
      } else {
        const buf = n <= 258 ? tri : new Uint32Array(3 * n);
        const end = triangulateInto(allPositions, c, buf, 0);
        for (let t = 0; t < end; t += 3) { faces.push(buf[t], buf[t + 1], buf[t + 2]); faceOwner.push(e); }
      }
    }
    const count = n === 2 ? 1 : n;
    for (let k = 0; k < count; ++k) { edges.push(c[k], c[(k + 1) % n]); edgeOwner.push(e); }
    if (n === 2 || el.kind[e] === FELL) for (let k = 0; k < n; ++k) { marks.push(c[k]); markOwner.push(e); }
  }
  const objects = [];
  if (faces.length) {
    const m = new Mesh(geometryOf(indexOf(faces)), asBase ? baseMaterial
      : new MeshBasicMaterial({ color: colour, side: DoubleSide, polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -4 }));
    m.userData.owner = faceOwner;
    objects.push(m);
  }
  if (edges.length) {
    const l = new LineSegments(geometryOf(indexOf(edges)), asBase ? wireMaterial : new LineBasicMaterial({ color: colour, depthTest: false }));
    l.userData.owner = edgeOwner;
    l.userData.edges = true;
    if (!asBase) l.renderOrder = 2;
    objects.push(l);
  }
  if (marks.length && !asBase) {
    // Their own positions: a point hit names its vertex, not its place in an index.
    const at = new Float32Array(3 * marks.length);
    marks.forEach((v, i) => at.set(allPositions.subarray(3 * v, 3 * v + 3), 3 * i));
    const g = new BufferGeometry();
    g.setAttribute('position', new BufferAttribute(at, 3));
    const pts = new Points(g, new PointsMaterial({ color: colour, size: 9, sizeAttenuation: false, depthTest: false }));
    pts.userData.owner = markOwner;
    pts.renderOrder = 3;
    objects.push(pts);
  }
  return objects;
}

// The two views. Before: the output without the triangles made, with the
// faces they came from; after: the output. Both draw from the same buffers.
const views = {};
for (const name of ['before', 'after']) {
  const group = new Group();
  group.visible = false;
  const range = name === 'before' ? baseTris.firstPart : baseTris.index.length;
  group.add(new Mesh(geometryOf(baseTriIndex, 0, range), baseMaterial));
  const wires = [];
  if (name === 'before')
    for (const o of buildKindLayer([SPLIT], 0, true)) {
      if (o.userData.edges) { o.visible = false; wires.push(o); }
      group.add(o);
    }
  scene.add(group);
  views[name] = { group, kinds: new Map(), wires, wire: null };
}
function wireOf(name) {
  const v = views[name];
  if (!v.wire) {
    if (!baseEdges) { baseEdges = meshEdges(madeInOutput); baseEdgeIndex = indexOf(baseEdges.index); }
    v.wire = new LineSegments(geometryOf(baseEdgeIndex, 0, name === 'before' ? baseEdges.firstPart : baseEdges.index.length), wireMaterial);
    v.wire.visible = false;
    v.group.add(v.wire);
  }
  return v.wire;
}
mark('base');
const legendKinds = [];
for (const k of meta.kinds) {
  if (!k.legend) continue;
  let entry = legendKinds.find((x) => x.id === k.id);
  if (!entry) { entry = { id: k.id, label: k.label, colour: k.colour, view: k.view, codes: [], count: 0, shown: true }; legendKinds.push(entry); }
  entry.codes.push(k.code);
}
const entryOfCode = new Map();
for (const entry of legendKinds) for (const c of entry.codes) entryOfCode.set(c, entry);
for (let e = 0; e < el.kind.length; ++e) {
  const entry = entryOfCode.get(el.kind[e]);
  if (entry) entry.count++;
}
for (const entry of legendKinds) {
  if (entry.count === 0) continue;
  // Merged points show in both views: where they were, and where they are one.
  const where = entry.id === 'merged' ? ['before', 'after'] : [entry.view];
  const objects = buildKindLayer(entry.codes, new Color(entry.colour), false);
  where.forEach((v, i) => {
    const mine = i === 0 ? objects : objects.map((o) => o.clone());
    for (const o of mine) views[v].group.add(o);
    views[v].kinds.set(entry.id, mine);
  });
}
mark('changes');

// ---- state, drawing and controls -----------------------------------------------

const state = { view: el.kind.length ? 'before' : 'after', wire: false };
function resize() {
  const w = canvas.clientWidth, h = canvas.clientHeight;
  if (canvas.width !== w || canvas.height !== h) renderer.setSize(w, h, false);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
}
function render() {
  resize();
  sun.position.copy(camera.position).add(new Vector3(radius, radius * 2, radius));
  for (const [name, v] of Object.entries(views)) v.group.visible = name === state.view;
  renderer.render(scene, camera);
}
// The whole mesh in view, seen from above and a little to the front, z up.
function fit(draw = true) {
  resize();
  const half = (camera.fov * Math.PI) / 360;
  const fitHalf = Math.min(half, Math.atan(Math.tan(half) * camera.aspect));
  const d = (radius / Math.sin(fitHalf)) * 1.02;
  controls.target.set(0, 0, 0);
  camera.up.set(0, 0, 1);
  camera.position.set(0, -d * 0.5, d * 0.866);
  camera.near = d / 1000;
  camera.far = d * 10;
  camera.lookAt(0, 0, 0);
  camera.updateProjectionMatrix();
  controls.update();
  if (draw) render();
}
function setView(name, draw = true) {
  state.view = name;
  document.getElementById('btn-before').setAttribute('aria-pressed', String(name === 'before'));
  document.getElementById('btn-after').setAttribute('aria-pressed', String(name === 'after'));
  document.getElementById('view-name').textContent = name === 'before' ? 'before the run' : 'after the run';
  hidePick();
  if (draw) render();
}
function setWireframe(on) {
  state.wire = on;
  for (const [name, v] of Object.entries(views)) {
    // A simplified mesh keeps its unchanged edges out of the wireframe.
    if (!meta.simplified && (on || v.wire)) wireOf(name).visible = on;
    for (const w of v.wires) w.visible = on;
  }
  document.getElementById('btn-wire').setAttribute('aria-pressed', String(on));
  render();
}
function applyShown() {
  for (const entry of legendKinds)
    for (const v of Object.values(views)) for (const o of v.kinds.get(entry.id) || []) o.visible = entry.shown;
  for (const entry of legendKinds) {
    const box = document.getElementById('show-' + entry.id);
    if (box) box.checked = entry.shown;
  }
  render();
}
// Shows one kind alone (switching to the view it is drawn in), or all with null.
function showOnly(id) {
  for (const entry of legendKinds) entry.shown = id === null || entry.id === id;
  const entry = legendKinds.find((x) => x.id === id);
  if (entry && entry.count && !views[state.view].kinds.has(id)) setView(entry.view);
  applyShown();
}

controls.addEventListener('change', render);
window.addEventListener('resize', render);
document.getElementById('btn-before').onclick = () => setView('before');
document.getElementById('btn-after').onclick = () => setView('after');
document.getElementById('btn-wire').onclick = () => setWireframe(!state.wire);
document.getElementById('btn-fit').onclick = () => fit();

// ---- picking -------------------------------------------------------------------

const raycaster = new Raycaster();
function pickAt(x, y) {
  const rect = canvas.getBoundingClientRect();
  const ndc = new Vector2(((x - rect.left) / rect.width) * 2 - 1, -((y - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(ndc, camera);
  // Points and lines are hit within a few pixels.
  const perPixel = (2 * camera.position.distanceTo(controls.target) * Math.tan((camera.fov * Math.PI) / 360)) / rect.height;
  raycaster.params.Points.threshold = 6 * perPixel;
  raycaster.params.Line.threshold = 4 * perPixel;
  const candidates = [];
  for (const objects of views[state.view].kinds.values()) for (const o of objects) if (o.visible) candidates.push(o);
  const hits = raycaster.intersectObjects(candidates, false);
  if (!hits.length) return null;
  // Markers and edges before faces at about the same depth.
  const rank = (h) => (h.object.isPoints ? 0 : h.object.isLineSegments ? 1 : 2);
  hits.sort((a, b) => rank(a) - rank(b) || a.distance - b.distance);
  const h = hits[0];
  const owner = h.object.userData.owner;
  const e = h.object.isMesh ? owner[h.faceIndex] : h.object.isPoints ? owner[h.index] : owner[Math.floor(h.index / 2)];
  return describe(e);
}

const fmt = (v) => (Math.abs(v) < 1e-12 ? '0' : Number(v.toPrecision(7)).toString());
// Each corner where it is, and its numbers: in the output where it is one of
// its points, and in the input where the element lists its own points (a
// polygon still in the output takes them from there, and those have only
// output numbers).
function coordinates(e) {
  const c = cornerRefs(e), n = c.length;
  const own = !(el.count[e] === 0 && el.output[e] !== NONE && !isPointKind(el.kind[e]));
  const lines = [];
  for (let k = 0; k < n && k < 16; ++k) {
    const p = [0, 1, 2].map((a) => fmt(allPositions[3 * c[k] + a] + center[a]));
    const names = [];
    if (c[k] < extraBase) names.push(`#${c[k] + 1} of the output`);
    const input = own ? el.pointsInput[el.first[e] + k] : NONE;
    if (input !== NONE) names.push(`#${input + 1} of the input`);
    lines.push(`  (${p.join(', ')})${names.length ? '  point ' + names.join(', ') : ''}`);
  }
  if (n > 16) lines.push(`  ... ${n - 16} more`);
  return lines;
}
function describe(e) {
  const kind = el.kind[e];
  const step = meta.steps[el.step[e]];
  const what = isPointKind(kind) ? 'point' : 'polygon';
  const lines = [kindName(kind)];
  if (el.input[e] !== NONE) lines.push(`${what} #${el.input[e] + 1} of the input`);
  if (el.output[e] !== NONE) lines.push(`${what} #${el.output[e] + 1} of the output`);
  lines.push(`by ${step.command} (host command ${rowOfStep[el.step[e]] + 1})`);
  if (kind === 4 && el.related[e] !== NONE) lines.push(`repeats polygon #${el.related[e] + 1} of the input`);
  if (kind === TRIANGLE && el.related[e] !== NONE) lines.push(`made from polygon #${el.related[e] + 1} of the input`);
  if (kind === 3) lines.push(`${el.count[e]} points made one; the first is kept`);
  if (kind === FELL) lines.push('its corners met in fewer than three points, so it was removed; drawn as it was');
  lines.push(isPointKind(kind) ? 'at' : 'its points:', ...coordinates(e));
  const box = document.getElementById('pick');
  box.textContent = lines.join('\n');
  box.hidden = false;
  return { element: e, kind: kindName(kind), text: box.textContent };
}
function hidePick() { document.getElementById('pick').hidden = true; }
let down = null;
canvas.addEventListener('pointerdown', (ev) => { down = [ev.clientX, ev.clientY]; });
canvas.addEventListener('pointerup', (ev) => {
  if (down && Math.hypot(ev.clientX - down[0], ev.clientY - down[1]) < 4) { if (!pickAt(ev.clientX, ev.clientY)) hidePick(); }
  down = null;
});

// ---- the panel -------------------------------------------------------------------

const group = (n) => Number(n).toLocaleString('en-US');
// The host commands as the summary lists them (failed ones too), or as the
// change log does; rowOfStep[s] is the row of the log's step s.
const commandRows = Array.isArray(summary.commands)
  ? summary.commands.map((c) => ({
    command: c.command, count: c.status === 0 && c.changed !== undefined ? c.changed : -1, seconds: c.seconds, failed: c.status !== 0,
    report: c.status === 0 ? `${c.command} ${c.action}` : `failed (status ${c.status}): ${c.action}`,
  }))
  : meta.steps;
const rowOfStep = [];
commandRows.forEach((c, i) => { if (!c.failed) rowOfStep.push(i); });
while (rowOfStep.length < meta.steps.length) rowOfStep.push(rowOfStep.length);
function cell(tr, text, cls, field) {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  if (field) td.dataset.field = field;
  tr.appendChild(td);
  return td;
}
function fillPanel() {
  // A run that ended early has a shorter summary: show what it has.
  const s = summary;
  const file = String(s.input || '').split('/').pop();
  document.getElementById('title').textContent = `${s.command || 'modhost run'} on ${file}`;
  document.title = `modhost report: ${s.command || 'modhost run'} on ${file}`;
  const run = document.getElementById('run');
  const row = (label, text, field, num) => { const tr = run.insertRow(); cell(tr, label); cell(tr, text, num ? 'num' : '', field); };
  const count = (c, key) => (c && c[key] !== undefined ? group(c[key]) : '');
  row('module', s.module || '', 'module');
  row('command', s.command || '', 'command');
  row('activation', s.activation ? `${s.activation.name} (${s.activation.code})` : 'did not return', 'activation');
  row('input', s.input || '', 'input');
  row('output', s.written ? s.output : `${s.output || ''} (not written)`, 'output');
  row('points before', count(s.before, 'points'), 'before.points', true);
  row('points after', count(s.after, 'points'), 'after.points', true);
  row('polygons before', count(s.before, 'polygons'), 'before.polygons', true);
  row('polygons after', count(s.after, 'polygons'), 'after.polygons', true);

  const body = document.querySelector('#steps tbody');
  commandRows.forEach((st, i) => {
    const tr = body.insertRow();
    tr.dataset.step = String(i);
    if (st.failed) tr.className = 'failed';
    cell(tr, String(i + 1));
    cell(tr, st.command);
    cell(tr, st.report, '', 'report');
    cell(tr, st.count < 0 ? '' : group(st.count), '', 'count');
    cell(tr, (st.seconds * 1000).toFixed(st.seconds < 0.01 ? 2 : 1), '', 'ms');
  });

  const problems = document.getElementById('problems');
  const add = (text) => { const li = document.createElement('li'); li.textContent = text; problems.appendChild(li); };
  for (const m of s.messages || []) add(`the module said: ${m}`);
  if (!s.written && s.not_written_reason) add(s.not_written_reason);
  if (meta.steps_not_logged)
    add(`the change log keeps the first ${group(meta.steps.length)} host commands that succeeded: the page shows what they changed; ${group(meta.steps_not_logged)} more ran and are counted only, so the output's numbers of the changes shown are not given`);
  if (meta.steps.some((st) => st.replaced_scene))
    add('a host command put whole meshes back (NEW, LOAD, UNDO or REDO): changes before it are drawn where they were, and the before view may not be the input');
  if (!problems.children.length) { const li = document.createElement('li'); li.textContent = 'none'; li.style.color = '#777'; problems.appendChild(li); }

  const legend = document.getElementById('legend');
  for (const entry of legendKinds) {
    const tr = legend.insertRow();
    tr.dataset.kind = entry.id;
    if (!entry.count) tr.className = 'empty';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'show-' + entry.id;
    box.checked = true;
    box.disabled = !entry.count;
    box.onchange = () => { entry.shown = box.checked; applyShown(); };
    const first = cell(tr, '');
    first.appendChild(box);
    const label = cell(tr, '');
    label.innerHTML = `<span class="swatch" style="background:${entry.colour}"></span>`;
    label.appendChild(document.createTextNode(`${entry.label} (${entry.view === 'after' ? 'after' : 'before'})`));
    cell(tr, group(entry.count), 'count', 'count');
    const only = document.createElement('button');
    only.type = 'button';
    only.textContent = 'only';
    only.disabled = !entry.count;
    only.onclick = () => showOnly(entry.id);
    cell(tr, '').appendChild(only);
  }
  const tr = legend.insertRow();
  cell(tr, '');
  const all = document.createElement('button');
  all.type = 'button';
  all.textContent = 'show all';
  all.onclick = () => showOnly(null);
  cell(tr, '').appendChild(all);

  const notes = [];
  if (meta.simplified)
    notes.push(`This mesh has more than ${group(meta.full_detail_polygons)} polygons: its unchanged part is drawn without edges in the wireframe; every change is drawn in full.`);
  if (!meta.mesh.points && !meta.mesh.polygons && !summary.activation)
    notes.push('No mesh to show: the module\'s process ended before its command returned.');
  else if (!el.kind.length) notes.push('The run logged no change.');
  if (notes.length) { const n = document.getElementById('note'); n.textContent = notes.join(' '); n.hidden = false; }
}

// ---- start ---------------------------------------------------------------------------

fillPanel();
fit(false);
setView(state.view, false);
render();
mark('drawn');

// Screen position (CSS pixels in the page) of a point given in the mesh's own coordinates.
function project(p) {
  const v = new Vector3(p[0] - center[0], p[1] - center[1], p[2] - center[2]).project(camera);
  const rect = canvas.getBoundingClientRect();
  return [rect.left + ((v.x + 1) / 2) * rect.width, rect.top + ((1 - v.y) / 2) * rect.height, v.z];
}
// Each element of a legend kind: its number, its point count and where on
// the screen it is drawn: its first point, or the centroid of its largest
// triangle for a face.
function elementsOf(id) {
  const entry = legendKinds.find((x) => x.id === id);
  const out = [];
  if (!entry) return out;
  for (let e = 0; e < el.kind.length; ++e) {
    if (!entry.codes.includes(el.kind[e])) continue;
    const c = cornerRefs(e), n = c.length, P = allPositions;
    let picked = [c[0]];
    if (n >= 3 && !isPointKind(el.kind[e])) {
      const tri = new Uint32Array(3 * n);
      const end = triangulateInto(P, c, tri, 0);
      let best = -1;
      for (let t = 0; t < end; t += 3) {
        const u = new Vector3(P[3 * tri[t + 1]] - P[3 * tri[t]], P[3 * tri[t + 1] + 1] - P[3 * tri[t] + 1], P[3 * tri[t + 1] + 2] - P[3 * tri[t] + 2]);
        const v = new Vector3(P[3 * tri[t + 2]] - P[3 * tri[t]], P[3 * tri[t + 2] + 1] - P[3 * tri[t] + 1], P[3 * tri[t + 2] + 2] - P[3 * tri[t] + 2]);
        const area = u.cross(v).length();
        if (area > best) { best = area; picked = [tri[t], tri[t + 1], tri[t + 2]]; }
      }
    }
    const w = [0, 0, 0];
    for (const k of picked) for (let a = 0; a < 3; ++a) w[a] += (P[3 * k + a] + center[a]) / picked.length;
    out.push({ element: e, kind: el.kind[e], points: n, world: w, at: project(w) });
  }
  return out;
}
window.modhostReport = {
  meta, setView, setWireframe, showOnly, fit, render, pickAt, project, elementsOf,
  legend: () => legendKinds.map(({ id, label, colour, view, count, shown }) => ({ id, label, colour, view, count, shown })),
  state: () => ({ ...state }),
  timings,
  ready: true,
};
// Ready once the first drawing is on the screen.
requestAnimationFrame(() => requestAnimationFrame(() => {
  mark('presented');
  document.body.dataset.ready = 'true';
}));
