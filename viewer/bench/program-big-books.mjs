// Benchmark (not a test): long books in the running program at 1280×800, beside moby-dick of the corpus in
// the same run. Each book is opened from the library of a program of its own, and measured:
//   open      ms from the click on the library card until the status line says the book is shown
//   counted   ms from the click until every page number is known (the page box shows "/ N")
//   turns     ms from a key press until the shown frame has moved (another chapter or another screen),
//             median and 95th percentile, apart for turns within a chapter and turns to a new chapter;
//             taken in three runs of TURNS presses (from the start, the middle and near the end), with the
//             counts known and the reader resting between presses
//   search    ms of a search that finds nothing, until the panel says "결과 없음"
//   longest   the longest task (ms) of the page while counting (once the book is shown), and while searching
// The long books are made by big-books.mjs: about two thousand chapters, and ten thousand small ones.
//
//   VV_PROGRAM=build/src/vortaviewer node bench/program-big-books.mjs      (from viewer/)
//   BOOKS=moby,serial  TURNS=25                                          (only those books; turns per run)
//   PROFILE=small[:count|:turns]   profiles that book's open (or its count, or its turns) and prints the
//                                  functions of most self time
//   OPEN_ONLY=1, COUNT_ONLY=1      measures the opens alone, or the opens and counts
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { startProgram, programPath, corpusDir } from '../e2e/program.js';
import { longSerial, tenThousand } from './big-books.mjs';

if (!programPath) throw new Error('set VV_PROGRAM to the program to measure');

const TURNS = Number(process.env.TURNS || 25);
const REST_MS = 400;
const BOOKS = {
  moby: () => fs.readFileSync(path.join(corpusDir, 'epub', 'moby-dick.epub')),
  serial: longSerial,
  small: tenThousand,
};
const chosen = (process.env.BOOKS || Object.keys(BOOKS).join(',')).split(',');

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)] : NaN; };

// In the page: times from the click, the longest tasks, and where the shown frame stands.
function watch() {
  const b = (window.__bench = { longest: 0, tasks: [] });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) { b.tasks.push({ at: e.startTime, ms: e.duration }); }
  }).observe({ type: 'longtask' });
  const status = document.getElementById('status');
  const total = document.getElementById('page-total');
  new MutationObserver(() => {
    if (b.clicked && !b.open && status.textContent === '완료') b.open = performance.now();
  }).observe(status, { childList: true, characterData: true, subtree: true });
  new MutationObserver(() => {
    if (b.clicked && !b.counted && /^\/ \d+$/.test(total.textContent)) b.counted = performance.now();
  }).observe(total, { childList: true, characterData: true, subtree: true });
  b.place = () => {
    const f = [...document.querySelectorAll('#nav-host iframe')]
      .find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
    const doc = f?.contentDocument;
    if (!doc?.body) return null;
    const el = doc.scrollingElement || doc.documentElement;
    return { chapter: doc.querySelector('base')?.href || doc.URL, screen: Math.round(Math.abs(el.scrollLeft) / f.contentWindow.innerWidth) };
  };
  // Arms a turn: the time of the next key press, then of the first frame that shows another place.
  b.arm = () => {
    const from = JSON.stringify(b.place());
    b.turn = { from };
    addEventListener('keydown', () => {
      b.turn.pressed = performance.now();
      const check = () => {
        const now = b.place();
        if (now && JSON.stringify(now) !== from) { b.turn.shown = performance.now(); b.turn.to = now; } else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, { once: true, capture: true });
  };
}

const longestBetween = (tasks, from, to) => tasks.filter((t) => t.at >= from && t.at <= to).reduce((m, t) => Math.max(m, t.ms), 0);

async function startProfile(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  return cdp;
}

/** Stops a profile, keeps it in the temporary folder and prints the functions of most self time. */
async function stopProfile(cdp, what) {
  const { profile } = await cdp.send('Profiler.stop');
  const file = path.join(os.tmpdir(), `${what}.cpuprofile`);
  fs.writeFileSync(file, JSON.stringify(profile));
  const self = new Map();
  const nodes = new Map(profile.nodes.map((nd) => [nd.id, nd]));
  profile.samples.forEach((id, i) => {
    const { callFrame: f } = nodes.get(id);
    const key = `${f.functionName || '(anonymous)'} ${path.basename(f.url)}:${f.lineNumber}:${f.columnNumber}`;
    self.set(key, (self.get(key) || 0) + (profile.timeDeltas[i] || 0) / 1000);
  });
  console.log(`profile of ${what} (${file}), most self time:`);
  for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${k}`);
}

async function turnRun(page, n) {
  const turns = [];
  for (let i = 0; i < n; i++) {
    await page.evaluate(() => window.__bench.arm());
    await page.keyboard.press('ArrowRight');
    const t = await page.waitForFunction(() => window.__bench.turn.shown && window.__bench.turn, null, { timeout: 30000 }).then((h) => h.jsonValue());
    const from = JSON.parse(t.from);
    turns.push({ ms: t.shown - t.pressed, chapter: from?.chapter !== t.to.chapter });
    await page.waitForTimeout(REST_MS);
  }
  return turns;
}

async function jumpTo(page, n) {
  await page.fill('#page-input', String(n));
  await page.press('#page-input', 'Enter');
  await page.waitForFunction((v) => document.getElementById('page-input').value === String(v) && document.activeElement !== document.getElementById('page-input'), n, { timeout: 30000 });
  await page.evaluate(() => document.activeElement?.blur());
  await page.waitForTimeout(1500);
}

async function measureBook(name) {
  const bytes = BOOKS[name]();
  const program = await startProgram({ [`${name}.epub`]: bytes });
  const { page } = program;
  try {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: 60000 });
    await page.evaluate(watch);
    const [profiled, part = 'open'] = (process.env.PROFILE || '').split(':');
    const cdp = profiled === name && part !== 'turns' ? await startProfile(page) : null;
    await page.evaluate(() => { window.__bench.clicked = performance.now(); document.querySelector('.lib-card .lib-open').click(); });
    await page.waitForFunction(() => window.__bench.open, null, { timeout: 120000 });
    if (cdp && part === 'open') await stopProfile(cdp, `open-${name}`);
    if (process.env.OPEN_ONLY) return { book: name, open: await page.evaluate(() => window.__bench.open - window.__bench.clicked) };
    await page.waitForFunction(() => window.__bench.counted, null, { timeout: 900000, polling: 500 });
    if (cdp && part === 'count') await stopProfile(cdp, `count-${name}`);
    const t = await page.evaluate(() => {
      const b = window.__bench;
      return { open: b.open - b.clicked, counted: b.counted - b.clicked, countLongest: b.tasks.filter((x) => x.at >= b.open && x.at <= b.counted).reduce((m, x) => Math.max(m, x.ms), 0), total: document.getElementById('page-total').textContent };
    });
    const pages = Number(t.total.replace(/\D/g, ''));
    if (process.env.COUNT_ONLY) return { book: name, pages, open: t.open, counted: t.counted, countLongest: t.countLongest, within: {}, across: {} };

    await page.waitForTimeout(1000);
    await page.evaluate(() => document.activeElement?.blur());
    const turnsProfile = profiled === name && part === 'turns' ? await startProfile(page) : null;
    const turns = [...await turnRun(page, TURNS)];
    for (const at of [Math.round(pages / 2), Math.max(1, pages - TURNS * 2 - 4)]) {
      await jumpTo(page, at);
      turns.push(...await turnRun(page, TURNS));
    }
    if (turnsProfile) await stopProfile(turnsProfile, `turns-${name}`);
    const within = turns.filter((x) => !x.chapter).map((x) => x.ms);
    const across = turns.filter((x) => x.chapter).map((x) => x.ms);

    await page.fill('#search-input', 'zqxjvw');
    const start = await page.evaluate(() => performance.now());
    await page.press('#search-input', 'Enter');
    await page.waitForFunction(() => document.querySelector('#search-list li.empty')?.textContent === '결과 없음', null, { timeout: 600000, polling: 100 });
    const { end, tasks } = await page.evaluate(() => ({ end: performance.now(), tasks: window.__bench.tasks }));
    return {
      book: name, pages, open: t.open, counted: t.counted, countLongest: t.countLongest,
      within: { n: within.length, median: median(within), p95: p95(within) },
      across: { n: across.length, median: median(across), p95: p95(across) },
      search: end - start, searchLongest: longestBetween(tasks, start, end),
    };
  } finally {
    await program.stop();
  }
}

const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`load average at start: ${load()} (${os.cpus().length} cores)`);
const rows = [];
for (const name of chosen) {
  const r = await measureBook(name);
  rows.push(r);
  if (process.env.OPEN_ONLY) { console.log(`${r.book}: open ${Math.round(r.open)} ms; load ${load()}`); continue; }
  const f = (x) => (Number.isFinite(x) ? Math.round(x) : '–');
  console.log(`${r.book}: ${r.pages} pages; open ${f(r.open)} ms; all pages known ${(r.counted / 1000).toFixed(1)} s (longest task ${f(r.countLongest)} ms); `
    + `turn within a chapter ${f(r.within.median)} / ${f(r.within.p95)} ms (n ${r.within.n}), to a new chapter ${f(r.across.median)} / ${f(r.across.p95)} ms (n ${r.across.n}); `
    + `no-hit search ${(r.search / 1000).toFixed(2)} s (longest task ${f(r.searchLongest)} ms); load ${load()}`);
}
console.log(JSON.stringify(rows));
