// Benchmark (not a test) of search and the continuous view, on moby-dick in the built page over the
// loopback server:
// - search for a common word ("whale": stops at 100 hits) and for a word the book does not hold (every
//   chapter read): time from Enter to the finished list;
// - the continuous view opened with the book: time from navigation until its first screen shows, and until
//   every chapter is measured (page numbers counted);
// - scrolling through 10 chapters at a steady speed: animation frames that took over 50 ms.
//
//   node bench/search-scroll.mjs            (from viewer/, after `npm run build`)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { corpusBooks } from '../e2e/books.js';
import { launch } from '../e2e/browser.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const corpus = path.resolve(viewerDir, '..', '..', 'shared', 'corpus');
const RUNS = Number(process.env.RUNS || 5);
const URL_OF = (base) => `${base}/index.html?manifest=/books/moby/manifest.json`;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}, n=${xs.length})`;

async function searches(chrome, base) {
  const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(URL_OF(base));
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 30000 });
  for (const word of ['whale', 'xyzzyq']) {
    const times = [];
    let hits = 0;
    for (let i = 0; i < RUNS; i++) {
      await page.fill('#search-input', word);
      const ms = await page.evaluate(() => new Promise((resolve) => {
        const status = document.getElementById('status');
        const t0 = performance.now();
        const watch = new MutationObserver(() => {
          if (status.textContent === '완료') { watch.disconnect(); resolve(performance.now() - t0); }
        });
        watch.observe(status, { childList: true, characterData: true, subtree: true });
        document.getElementById('search-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      }));
      times.push(ms);
      hits = await page.locator('#search-list li:not(.empty)').count();
    }
    console.log(`search "${word}" (${hits} hits): ${fmt(times)}`);
  }
  await context.close();
}

async function continuousView(chrome, base) {
  const shown = [];
  const measured = [];
  const slow = [];
  let frames = 0;
  for (let i = 0; i < RUNS; i++) {
    const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem('view-prefs', JSON.stringify({ view: 'scroll' })));
    const page = await context.newPage();
    const t0 = Date.now();
    await page.goto(URL_OF(base));
    await page.waitForFunction(() => document.querySelector('.cont-scroll')?.style.visibility === ''
      && document.querySelector('.cont-item iframe')?.contentDocument?.body, null, { timeout: 60000, polling: 16 });
    shown.push(Date.now() - t0);
    await page.waitForFunction(() => /^\/ \d+$/.test(document.getElementById('page-total').textContent), null, { timeout: 120000, polling: 50 });
    measured.push(Date.now() - t0);
    // Ten chapters from the start of chapter 1, 40 px per animation frame.
    const r = await page.evaluate(() => new Promise((resolve) => {
      const v = document.querySelector('.cont-scroll');
      const items = [...v.querySelectorAll('.cont-item')];
      const from = items[4].offsetTop;
      const to = items[14].offsetTop;
      v.scrollTop = from;
      const gaps = [];
      let last = performance.now();
      const tick = (now) => {
        gaps.push(now - last);
        last = now;
        if (v.scrollTop >= Math.min(to, v.scrollHeight - v.clientHeight) - 1) { resolve(gaps); return; }
        v.scrollTop += 40;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }));
    frames += r.length;
    slow.push(r.filter((g) => g > 50).length);
    await context.close();
  }
  console.log(`continuous view, first screen shown: ${fmt(shown)}`);
  console.log(`continuous view, every chapter measured: ${fmt(measured)}`);
  console.log(`continuous view, 10 chapters scrolled: frames over 50 ms per run ${slow.join(', ')} of about ${Math.round(frames / RUNS)} frames`);
}

const server = await startServer({ distDir: path.join(viewerDir, 'dist'), books: { moby: corpusBooks(corpus).moby } });
const chrome = await launch();
try {
  await searches(chrome, server.url);
  await continuousView(chrome, server.url);
} finally {
  await chrome.close();
  await server.close();
}
