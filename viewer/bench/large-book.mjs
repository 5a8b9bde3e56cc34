// Benchmark (not a test): opening a large book in the reader's built page. A book of 300 chapters and
// 33,000 positions is generated in memory (nothing is written to disk) and served the way the program
// serves books; the page opens it through the library with a native open that takes NATIVE_MS, as the
// program's own loading of such a book does. Reported per run and as medians:
//   bar     ms from the click until the progress bar first shows progress
//   open    ms from the click until the status line says the book is shown ("완료")
//   list    ms the page spends fetching the positions list and making locators of it
//
//   node bench/large-book.mjs          (from viewer/, after `npm run build`; RUNS, NATIVE_MS, POSITIONS)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { launch, openPage } from '../e2e/browser.js';
import { fakeBridge } from '../e2e/fake-bridge.js';
import { webPublication } from '../e2e/books.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const RUNS = Number(process.env.RUNS || 5);
const NATIVE_MS = Number(process.env.NATIVE_MS || 1400);
const POSITIONS = Number(process.env.POSITIONS || 33000);
const CHAPTERS = 300;

/** A web publication whose chapters are made on request; positions as the program counts them. */
function largeBook() {
  const perChapter = Math.ceil(POSITIONS / CHAPTERS);
  const para = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ';
  const chapter = (n) => {
    const body = `<h1>Chapter ${n}</h1>${`<p>${para.repeat(9)}</p>`.repeat(Math.ceil((perChapter * 1024) / 950))}`;
    return `<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" lang="en"><head><title>${n}</title></head><body>${body}</body></html>`;
  };
  const hrefs = Array.from({ length: CHAPTERS }, (_, i) => `text/chapter-${String(i + 1).padStart(3, '0')}.xhtml`);
  const positions = [];
  for (const href of hrefs) {
    for (let i = 0; i < perChapter && positions.length < POSITIONS; i++) {
      positions.push({ href, locations: { position: positions.length + 1, progression: i / perChapter, totalProgression: positions.length / POSITIONS }, type: 'application/xhtml+xml' });
    }
  }
  return webPublication({ title: 'Large', identifier: 'urn:bench:large', language: 'en' },
    hrefs.map((href) => ({ href, type: 'application/xhtml+xml' })), positions,
    (p) => { const i = hrefs.indexOf(p); return i < 0 ? undefined : Buffer.from(chapter(i + 1)); },
    () => 'application/xhtml+xml');
}

// Times in the page, from the click: the first drawn progress and the "완료" status.
function watch() {
  window.__bench = {};
  const fill = document.getElementById('open-progress-fill');
  const status = document.getElementById('status');
  new MutationObserver(() => {
    if (window.__bench.clicked && !window.__bench.bar && parseFloat(fill.style.width) > 0) window.__bench.bar = performance.now();
  }).observe(fill, { attributes: true });
  new MutationObserver(() => {
    if (window.__bench.clicked && !window.__bench.open && status.textContent === '완료') window.__bench.open = performance.now();
  }).observe(status, { childList: true, characterData: true, subtree: true });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const server = await startServer({ distDir: path.join(viewerDir, 'dist'), books: { large: largeBook() } });
const chrome = await launch();
const rows = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const context = await chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const { page } = await openPage(context, {
      initScript: fakeBridge,
      initArg: {
        library_list: { slotList: [{ file: 'large.epub', kind: 'plain', title: 'Large', author: null, identifier: 'urn:bench:large', cover: null, size: 1, openedAt: 1, readable: true, current: false }] },
        library_open: { slot: true, delay: NATIVE_MS },
      },
    });
    await page.goto(`${server.url}/index.html`);
    await page.waitForSelector('#library:not([hidden])');
    await page.evaluate(watch);
    await page.evaluate(() => { window.__bench.clicked = performance.now(); document.querySelector('.lib-card .lib-open').click(); });
    await page.waitForFunction(() => window.__bench.open, null, { timeout: 120000 });
    const r = await page.evaluate(() => {
      const b = window.__bench;
      const list = performance.getEntriesByName('positions', 'measure')[0]?.duration;
      return { bar: b.bar ? b.bar - b.clicked : NaN, open: b.open - b.clicked, list: list ?? NaN };
    });
    rows.push(r);
    console.log(`run ${run + 1}: bar ${r.bar.toFixed(0)} ms, open ${r.open.toFixed(0)} ms, list ${r.list.toFixed(0)} ms`);
    await context.close();
  }
  const m = (k) => median(rows.map((r) => r[k])).toFixed(0);
  console.log(`median of ${RUNS} (${POSITIONS} positions, native open ${NATIVE_MS} ms): bar ${m('bar')} ms, open ${m('open')} ms, list ${m('list')} ms`);
} finally {
  await chrome.close();
  await server.close();
}
