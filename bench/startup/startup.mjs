// Start-up time of the program next to the browser it runs on, measured side by side in one run:
//   bare:    Debian's Chromium started on its own, showing a small local page in an app window;
//   program: vortaviewer started until its library (with the book cards) is on screen.
// Each is measured from the moment the process is started to the animation frame in which the page shows
// what it must show, read inside the page (so the DevTools connection used to read it adds nothing but
// its own load). Runs alternate between the two so both meet the same machine load. Each run has a fresh
// profile for the first start and then restarts on it (warm), as a reader restarts the program.
//
//   node bench/startup/startup.mjs [--runs 5] [--program build/src/vortaviewer]... [--headless]
//
// Without a display (or with --headless) both run headless.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Node 20 has its WebSocket client behind a flag.
if (typeof WebSocket === 'undefined') {
  const again = spawnSync(process.execPath, ['--experimental-websocket', ...process.argv.slice(1)], { stdio: 'inherit' });
  process.exit(again.status ?? 1);
}

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : fallback;
};
const runs = Number(option('runs', 5));
// Several --program options are measured side by side (a build before and after a change).
const programs = argv.flatMap((a, i) => (a === '--program' ? [path.resolve(root, argv[i + 1])] : []));
if (!programs.length) programs.push(path.join(root, 'build', 'src', 'vortaviewer'));
const browserBinary = process.env.VORTAVIEWER_CHROMIUM || '/usr/lib/chromium/chromium';
const headless = argv.includes('--headless') || !process.env.DISPLAY;
const debugArgs = ['--remote-debugging-port=0', ...(headless ? ['--headless=new'] : [])];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function readPortFile(file, limitMs = 30000) {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    try {
      const [port, wsPath] = fs.readFileSync(file, 'utf8').split('\n');
      if (port && wsPath) return `ws://127.0.0.1:${port}${wsPath}`;
    } catch { /* not yet */ }
    await sleep(5);
  }
  throw new Error(`no DevTools port in ${file}`);
}

// The smallest DevTools client: calls and their answers, nothing attached or enabled on its own, so it
// costs the browser next to nothing while start-up is timed.
async function devtools(url) {
  const socket = new WebSocket(url);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  let next = 0;
  const waiting = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const done = waiting.get(message.id);
    if (!done) return;
    waiting.delete(message.id);
    if (message.error) done.reject(new Error(message.error.message));
    else done.resolve(message.result);
  };
  return {
    call: (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
      const id = ++next;
      waiting.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, method, params, sessionId }));
    }),
    close: () => socket.close(),
  };
}

// Waits, inside the page whose address starts with `urlPrefix`, for the first animation frame in which
// an element matches `selector`. Gives, as wall-clock times, that frame (`shown`) and the page's first
// contentful paint as the browser recorded it (`painted`): a page that was complete before the wait
// could begin is timed by its paint.
async function shownAt(portFile, urlPrefix, selector) {
  const client = await devtools(await readPortFile(portFile));
  try {
    // Where the time went, as wall-clock times: the page's navigation began, its HTML had arrived, its
    // first script was asked for and had arrived, the DOM was ready.
    const phases = `() => { const nav = performance.getEntriesByType('navigation')[0];
      const script = performance.getEntriesByType('resource').find((r) => new URL(r.name).pathname.endsWith('.js'));
      return [0, nav?.responseEnd, script?.startTime, script?.responseEnd, nav?.domContentLoadedEventEnd]
        .map((t) => (t === undefined ? null : performance.timeOrigin + t)); }`;
    const probe = `new Promise((done) => { const phases = ${phases}; const look = () => document.querySelector(${JSON.stringify(selector)})
      ? done([performance.timeOrigin + performance.now(), performance.timeOrigin +
          (performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 1e15), phases()])
      : requestAnimationFrame(look); look(); })`;
    for (const end = Date.now() + 60000; Date.now() < end; await sleep(5)) {
      const { targetInfos } = await client.call('Target.getTargets');
      const target = targetInfos.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
      if (!target) continue;
      const { sessionId } = await client.call('Target.attachToTarget', { targetId: target.targetId, flatten: true });
      // The document may still be the one before the navigation; then ask again.
      const answer = await client.call('Runtime.evaluate', { expression: probe, awaitPromise: true, returnByValue: true },
        sessionId).catch(() => null);
      await client.call('Target.detachFromTarget', { sessionId }).catch(() => {});
      const value = answer?.result?.value;
      if (Array.isArray(value)) return { shown: value[0], painted: value[1], phases: value[2] };
    }
    throw new Error(`nothing shown at ${urlPrefix}`);
  } finally {
    await client.call('Browser.close').catch(() => {});
    client.close();
  }
}

function waitExit(child, ms = 10000) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, ms);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
  });
}

// A small local page such as a person would open: a heading and some text.
function barePage(dir) {
  const file = path.join(dir, 'page.html');
  fs.writeFileSync(file, '<!doctype html><html lang="ko"><meta charset="utf-8"><title>page</title>' +
    '<h1 id="shown">서재</h1><p>vortaviewer 안내서</p></html>');
  return file;
}

async function startBare(home) {
  const page = barePage(home);
  const profile = path.join(home, 'profile');
  const started = Date.now();
  const child = spawn(browserBinary, [`--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check',
    ...(os.userInfo().uid === 0 ? ['--no-sandbox'] : []), ...debugArgs, `--app=file://${page}`], { stdio: 'ignore' });
  try {
    // The whole page is its first paint.
    const at = await shownAt(path.join(profile, 'DevToolsActivePort'), 'file://', '#shown');
    return Math.round(Math.min(at.shown, at.painted) - started);
  } finally {
    await waitExit(child);
    fs.rmSync(path.join(profile, 'DevToolsActivePort'), { force: true });
  }
}

async function startProgram(program, home) {
  const local = path.join(home, 'data', 'com.vorta.vortaviewer');
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: path.join(home, 'run'),
    VORTAVIEWER_WEBVIEW_ARGS: debugArgs.join(' ') };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true });
  const started = Date.now();
  const child = spawn(program, [], { env, stdio: 'ignore' });
  try {
    const at = await shownAt(path.join(local, 'webview', 'DevToolsActivePort'), 'http://app.localhost/',
      '#library:not([hidden]) .lib-card');
    phaseLog.get(program).push(at.phases.map((t) => (t === null ? null : Math.round(t - started))));
    return Math.round(at.shown - started);
  } finally {
    await waitExit(child);
    fs.rmSync(path.join(local, 'webview', 'DevToolsActivePort'), { force: true });
  }
}

// Per program, per run: when the page's navigation began, its HTML arrived, its first script was asked
// for and arrived, and its DOM was ready (ms after the program's start).
const phaseLog = new Map();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bare = { cold: [], warm: [], home: fs.mkdtempSync(path.join(os.tmpdir(), 'vv-bench-bare-')) };
for (const program of programs) phaseLog.set(program, []);
const measured = programs.map((program) => ({ program, cold: [], warm: [],
  home: fs.mkdtempSync(path.join(os.tmpdir(), 'vv-bench-program-')) }));
try {
  for (let i = 0; i <= runs; i++) {
    const kind = i === 0 ? 'cold' : 'warm';
    bare[kind].push(await startBare(bare.home));
    for (const m of measured) m[kind].push(await startProgram(m.program, m.home));
  }
} finally {
  for (const { home } of [bare, ...measured]) fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
}

const bareMedian = median(bare.warm);
console.log(`start-up to the page on screen (${headless ? 'headless' : 'on a display'}, first start and ${runs} restarts, ms)`);
console.log(`  bare Chromium, local page: first ${bare.cold[0]}, restarts median ${bareMedian} (${bare.warm.join(' ')})`);
for (const m of measured) {
  const mid = median(m.warm);
  console.log(`  ${path.relative(process.cwd(), m.program) || m.program}, library shown: first ${m.cold[0]}, ` +
    `restarts median ${mid} (${m.warm.join(' ')}), ${(mid / bareMedian).toFixed(2)} x bare`);
  const restarts = phaseLog.get(m.program).slice(1);
  const at = (i) => median(restarts.map((p) => p[i] ?? NaN));
  console.log(`    restarts, median ms after start: navigation ${at(0)}, HTML ${at(1)}, first script asked ${at(2)}, ` +
    `arrived ${at(3)}, DOM ready ${at(4)}, library shown ${mid}`);
}
