// Benchmark (not a test): how long a search holds the page, in the built page over the loopback server.
// - childrens-literature, a rare word, two common ones and a single letter: the longest stretch the page
//   did not answer (a 5 ms timer that fires late), and the time from Enter until the result list shows;
// - two generated long books (about 2,000 chapters, and 10,000 small ones): a word no chapter holds, so
//   every chapter is read: the time until the list shows "결과 없음", and the longest stretch again.
//
// The marks of the chapter on screen are placed after the list shows: the stretch counts them too.
//
//   node bench/search-responsiveness.mjs     (from viewer/, after `npm run build`;
//   RUNS; BOOKS, some of children,serial,small; DIST names another built page)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { corpusBooks, epubBook } from '../e2e/books.js';
import { launch } from '../e2e/browser.js';
import { longSerial, tenThousand } from './big-books.mjs';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const corpus = path.resolve(viewerDir, '..', '..', 'shared', 'corpus');
const RUNS = Number(process.env.RUNS || 3);
const BOOKS = (process.env.BOOKS || 'children,serial,small').split(',');

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

/** An EPUB made in memory, read the way the test server serves books (through a file it removes again). */
function servedEpub(bytes, name) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vv-bench-')), `${name}.epub`);
  fs.writeFileSync(file, bytes);
  try { return epubBook(file); } finally { fs.rmSync(path.dirname(file), { recursive: true, force: true }); }
}

/**
 * One search in the page: ms from Enter until the result list shows, until the status says it is done,
 * the longest stretch the page did not answer meanwhile (and for a second after), and the hits.
 */
async function searchOnce(page, word) {
  await page.fill('#search-input', word);
  return page.evaluate(() => new Promise((resolve) => {
    const status = document.getElementById('status');
    status.textContent = '';
    const list = document.getElementById('search-list');
    const panel = document.getElementById('search-panel');
    list.replaceChildren();
    panel.hidden = true;
    const t0 = performance.now();
    let listing = false;
    let listed = 0;
    let done = 0;
    let longest = 0;
    let last = t0;
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last - 5);
      last = now;
      // Shown: the first frame painted after the list is in the page.
      if (!listing && !panel.hidden && list.children.length) {
        listing = true;
        requestAnimationFrame(() => setTimeout(() => { listed = performance.now() - t0; }, 0));
      }
      if (!done && status.textContent === '완료') done = now - t0;
      if (done && listed && now - t0 > done + 1000) {
        resolve({ listed, done, longest, hits: list.querySelectorAll('li:not(.empty)').length });
        return;
      }
      setTimeout(tick, 5);
    };
    setTimeout(tick, 5);
    document.getElementById('search-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  }));
}

/** Searches for each of `words` RUNS times; `at` first shows the chapter of that word's last hit. */
/** The longest stretch an idle page goes unanswered over 3 s: what the machine itself adds. */
const idleStretch = (page) => page.evaluate(() => new Promise((resolve) => {
  const t0 = performance.now();
  let last = t0;
  let longest = 0;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last - 5);
    last = now;
    if (now - t0 > 3000) resolve(longest); else setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
}));

async function searches(chrome, base, id, words, at) {
  const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${base}/index.html?manifest=/books/${id}/manifest.json`);
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 120000 });
  if (at) {
    await searchOnce(page, at);
    await page.click('#search-list li:last-child');
    await page.waitForTimeout(3000);
  }
  await idleStretch(page);
  console.log(`${id}: an idle page's longest stretch ${(await idleStretch(page)).toFixed(0)} ms`);
  for (const word of words) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await searchOnce(page, word));
    console.log(`${id}${at ? ` (at "${at}")` : ''} "${word}" (${runs[0].hits} hits): list shown ${fmt(runs.map((r) => r.listed))}; `
      + `done ${fmt(runs.map((r) => r.done))}; longest block ${fmt(runs.map((r) => r.longest))}`);
  }
  await context.close();
}

const books = {};
if (BOOKS.includes('children')) books.children = corpusBooks(corpus).children;
if (BOOKS.includes('serial')) books.serial = servedEpub(longSerial(), 'serial');
if (BOOKS.includes('small')) books.small = servedEpub(tenThousand(), 'small');
const server = await startServer({ distDir: process.env.DIST || path.join(viewerDir, 'dist'), books });
const chrome = await launch();
try {
  // The whole story is one chapter, after the cover and the contents: marks go there.
  if (books.children) await searches(chrome, server.url, 'children', ['Rabbi', 'and', 'the', 'e'], 'Rabbi');
  if (books.serial) await searches(chrome, server.url, 'serial', ['xyzzyq']);
  if (books.small) await searches(chrome, server.url, 'small', ['xyzzyq']);
} finally {
  await chrome.close();
  await server.close();
}
