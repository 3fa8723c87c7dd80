// Headless Chromium driven over the DevTools protocol on a pipe (no
// WebSocket, no npm package): open a page, evaluate in it, take screenshots,
// and keep every console error, page error and network request it made.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

// The browser: CHROMIUM in the environment, else chromium on PATH.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  throw new Error('chromium not found on PATH (scripts/install-deps.sh installs it); or set CHROMIUM');
}

export async function launch({ width = 1400, height = 820 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'modhost-report-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-extensions', '--hide-scrollbars', '--mute-audio',
    // WebGL without a GPU: SwiftShader, which headless Chromium now needs asked for.
    '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
    '--remote-debugging-pipe', 'about:blank',
  ];
  // The sandbox cannot start as root; users are not root.
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  // Its own process group, so that whatever it starts can be ended with it.
  const proc = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const toBrowser = proc.stdio[3], fromBrowser = proc.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  const listeners = [];
  let buffer = Buffer.alloc(0);
  fromBrowser.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (let end; (end = buffer.indexOf(0)) >= 0;) {
      const msg = JSON.parse(buffer.subarray(0, end).toString('utf8'));
      buffer = buffer.subarray(end + 1);
      if (msg.id && waiting.has(msg.id)) {
        const { resolve, reject, method } = waiting.get(msg.id);
        waiting.delete(msg.id);
        if (msg.error) reject(new Error(`${method}: ${msg.error.message}`));
        else resolve(msg.result);
      } else if (msg.method) {
        for (const l of listeners) l(msg);
      }
    }
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject, method });
    toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
  const killGroup = () => { try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* none left */ } };
  const timer = setTimeout(killGroup, 120000); // never outlive a stuck test
  timer.unref();

  const targets = await send('Target.getTargets');
  const page = targets.targetInfos.find((t) => t.type === 'page');
  const { sessionId } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
  const on = (method, fn) => listeners.push((m) => { if (m.method === method && m.sessionId === sessionId) fn(m.params); });
  const cmd = (method, params) => send(method, params, sessionId);

  const problems = { console: [], exceptions: [], requests: [] };
  on('Runtime.consoleAPICalled', (p) => {
    if (p.type === 'error' || p.type === 'assert') problems.console.push(p.args.map((a) => a.value ?? a.description).join(' '));
  });
  on('Runtime.exceptionThrown', (p) => problems.exceptions.push(p.exceptionDetails.exception?.description || p.exceptionDetails.text));
  on('Log.entryAdded', (p) => { if (p.entry.level === 'error') problems.console.push(`${p.entry.source}: ${p.entry.text}`); });
  on('Network.requestWillBeSent', (p) => problems.requests.push(p.request.url));
  await cmd('Runtime.enable');
  await cmd('Log.enable');
  await cmd('Network.enable');
  await cmd('Page.enable');
  await cmd('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });

  async function evaluate(expression) {
    const r = await cmd('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }
  async function open(url, { timeoutMs = 60000 } = {}) {
    const loaded = new Promise((resolve) => on('Page.loadEventFired', resolve));
    const started = Date.now();
    await cmd('Page.navigate', { url });
    await loaded;
    for (;;) {
      if (await evaluate('document.body && document.body.dataset.ready === "true"')) break;
      if (problems.exceptions.length) throw new Error(`the page failed: ${problems.exceptions.join('; ')}`);
      if (Date.now() - started > timeoutMs) throw new Error(`the page was not ready in ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
    return Date.now() - started;
  }
  async function screenshot() {
    const { data } = await cmd('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }
  async function click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased'])
      await cmd('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1, pointerType: 'mouse' });
  }
  async function close() {
    clearTimeout(timer);
    try { await send('Browser.close'); } catch { /* already gone */ }
    const quit = await Promise.race([exited, new Promise((r) => setTimeout(() => r('timeout'), 5000))]);
    if (quit === 'timeout') { killGroup(); await exited; }
    // Its helpers end with it; wait a little for the last of them.
    for (let i = 0; i < 50 && groupAlive(); ++i) await new Promise((r) => setTimeout(r, 100));
    killGroup();
    rmSync(profile, { recursive: true, force: true });
  }
  function groupAlive() {
    try { process.kill(-proc.pid, 0); return true; } catch { return false; }
  }
  return { open, evaluate, screenshot, click, close, problems, groupAlive, pid: proc.pid, stderr: () => stderr };
}

// Decodes an 8-bit RGB or RGBA PNG (what Chromium's screenshots are) to
// { width, height, pixel(x, y) -> [r, g, b] }.
export function decodePng(png) {
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || body[12] !== 0) throw new Error('unsupported PNG layout');
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(body);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride), prev = y ? out.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = prev ? prev[i] : 0, c = prev && i >= channels ? prev[i - channels] : 0;
      let v = src[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) { const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c); v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c; }
      row[i] = v & 0xff;
    }
  }
  return {
    width, height,
    pixel(x, y) { const i = (Math.round(y) * width + Math.round(x)) * channels; return [out[i], out[i + 1], out[i + 2]]; },
  };
}
