// Benchmark (not a test): moby-dick in the built page at 1280×800.
//  - the time from opening the book until every chapter's screen count is known (page box counted),
//    measured without stored counts and again with them;
//  - the time to repaint 500 highlights: one more passage is highlighted in a chapter that holds 500
//    (text anchors found by their text), and the menu action's handler is timed (storing the list,
//    repainting every frame, drawing the list).
//
//   node bench/pages-highlights.mjs      (from viewer/, after `npm run build`)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { epubBook } from '../e2e/books.js';
import { launch, openPage } from '../e2e/browser.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const corpus = path.resolve(viewerDir, '..', '..', 'shared', 'corpus', 'epub');
const RUNS = Number(process.env.RUNS || 3);
const HIGHLIGHTS = 500;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const target = await startServer({ distDir: path.join(viewerDir, 'dist'), books: { moby: epubBook(path.join(corpus, 'moby-dick.epub')) } });
const chrome = await launch();
const url = `${target.url}/index.html?manifest=/books/moby/manifest.json`;

async function timeUntilCounted(page) {
  const start = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => /^\/ \d+$/.test(document.getElementById('page-total').textContent), null, { timeout: 120000, polling: 50 });
  return { ms: Date.now() - start, total: await page.locator('#page-total').textContent(), measured: await page.evaluate(() => (window.__measure || []).length) };
}

const shownFrame = async (page) => {
  for (const el of await page.$$('#nav-host iframe')) {
    const box = await el.boundingBox();
    if (box && box.width > 0 && box.x >= 0 && box.x < 1280 && await el.evaluate((f) => getComputedStyle(f).visibility !== 'hidden')) {
      return { frame: await el.contentFrame(), box };
    }
  }
  throw new Error('no shown frame');
};

try {
  const counted = [];
  const cached = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
    const { page } = await openPage(context);
    const first = await timeUntilCounted(page);
    counted.push(first.ms);
    const again = await timeUntilCounted(page);
    cached.push(again.ms);
    console.log(`run ${run + 1}: counted ${first.total} after ${first.ms} ms (${first.measured} chapters measured); `
      + `reopened with stored counts ${again.ms} ms (${again.measured} measured)`);
    await context.close();
  }
  console.log(`every count known (median of ${RUNS}): ${median(counted)} ms; with stored counts: ${median(cached)} ms`);

  // 500 highlights in one long chapter, then one more.
  const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
  const { page } = await openPage(context);
  await timeUntilCounted(page);
  await page.fill('#page-input', '200');
  await page.press('#page-input', 'Enter');
  await page.waitForTimeout(1500);
  const { frame } = await shownFrame(page);
  const chapter = await frame.evaluate(() => document.baseURI);
  const manifest = await page.evaluate(async (u) => (await fetch(u)).json(), `${target.url}/books/moby/manifest.json`);
  const href = manifest.readingOrder.map((l) => l.href).find((h) => decodeURI(new URL(chapter).pathname).endsWith(`/${decodeURI(h)}`));
  // Distinct runs of the chapter's text (about three words each), as a reader would select them.
  const phrases = await frame.evaluate((n) => {
    const text = document.body.textContent.replace(/\s+/g, ' ').trim();
    const starts = [...text.matchAll(/(?<=^| )[A-Za-z]/g)].map((m) => m.index);
    const out = new Set();
    const step = Math.max(1, Math.floor(starts.length / n));
    for (let i = 0; out.size < n && i < starts.length; i += step) {
      const piece = text.slice(starts[i], starts[i] + 18).trim();
      if (piece.length > 8) out.add(piece);
    }
    return [...out];
  }, HIGHLIGHTS);
  const bookId = await page.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith('screens:')).split(':').slice(1, -1).join(':'));
  const colors = ['#ffe08a', '#a8e6a1', '#a9d4ff', '#f7b1d8'];
  const list = phrases.map((text, i) => ({ id: `b-${i}`, href, text, at: i, color: colors[i % 4], progression: 0.5 }));
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [`highlights:${bookId}`, JSON.stringify(list)]);
  await page.reload();
  await page.waitForFunction(() => /^\/ \d+$/.test(document.getElementById('page-total').textContent), null, { timeout: 60000 });
  await page.fill('#page-input', '200');
  await page.press('#page-input', 'Enter');
  await page.waitForTimeout(2000);

  const times = [];
  for (let run = 0; run < RUNS; run++) {
    await page.click('#highlight-btn');
    const { frame: shown, box } = await shownFrame(page);
    const span = await shown.evaluate((skip) => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = skip; i + 10 <= node.length; i += 5) {
          const r = document.createRange();
          r.setStart(node, i);
          r.setEnd(node, i + 10);
          const [b, more] = r.getClientRects();
          if (b && !more && b.left > 700 && b.right < 1200 && b.top > 100 && b.bottom < 650) return { x0: b.left + 1, x1: b.right - 1, y: (b.top + b.bottom) / 2 };
        }
      }
      return null;
    }, run * 40);
    await page.mouse.move(box.x + span.x0, box.y + span.y);
    await page.mouse.down();
    await page.mouse.move(box.x + span.x1, box.y + span.y, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => !document.getElementById('highlight-menu').hidden);
    const ms = await page.evaluate(() => {
      const t0 = performance.now();
      document.getElementById('highlight-menu-action').click();
      return performance.now() - t0;
    });
    const painted = await shown.evaluate(() => [...CSS.highlights.entries()].filter(([k]) => k.startsWith('hl-')).reduce((n, [, h]) => n + h.size, 0));
    times.push(ms);
    console.log(`repaint run ${run + 1}: ${ms.toFixed(1)} ms, ${painted} ranges painted`);
  }
  console.log(`${phrases.length} highlights stored in the chapter`);
  console.log(`repaint with ${HIGHLIGHTS} highlights in the chapter (median of ${RUNS}): ${median(times).toFixed(1)} ms`);
  await context.close();
} finally {
  await chrome.close();
  await target.close();
}
