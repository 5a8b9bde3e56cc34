// The screens counted for every chapter stay what they were: every reflowable EPUB of the corpus and a few
// generated books are counted in the real program at 1280×800 and each chapter's count is compared with
// page-counts.json, recorded from the reader as it counted before its measuring was made faster (more
// hidden frames at once, and a wait for the layout to be done in place of a fixed pause). The counts depend
// on the browser and its fonts: after a change of those, record them again from the code before the change
// with VV_RECORD_COUNTS=1. A chapter the page will not lay out (a block of text too long) is fixed at its
// estimate from the others; before, that estimate took the average of whatever had been counted by then and
// changed from one count to the next, so for those chapters the test checks the estimate from the counts of
// all the others instead. The vertical book's counts are those of its screens of whole columns (two of
// its chapters take one screen more than when a screen could cut a column). Runs when VV_PROGRAM names the
// built program; skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, programPath, corpusDir } from './program.js';
import { pagesCounted } from './browser.js';
import { bigEpub } from '../bench/big-books.mjs';
import { readZip } from './books.js';
import { longestBlockLength, estimates } from '../src/features/pages/counts.js';
import { PATIENCE } from './waits.js';

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'page-counts.json');
const record = !!process.env.VV_RECORD_COUNTS;

const corpus = fs.readdirSync(path.join(corpusDir, 'epub')).filter((f) => f.endsWith('.epub') && f !== 'page-blanche.epub');
const generated = {
  // Chapters from a line to a few screens, and chapters of dozens of screens.
  'mixed-300.epub': () => bigEpub({ chapters: 300, paragraphs: [1, 40], seed: 3 }),
  'long-12.epub': () => bigEpub({ chapters: 12, paragraphs: [150, 400], seed: 5 }),
};

describe('counted screens of every chapter', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;
  const counted = {};

  before(async () => {
    const books = Object.fromEntries(corpus.map((f) => [f, path.join(corpusDir, 'epub', f)]));
    for (const [name, make] of Object.entries(generated)) books[name] = make();
    program = await startProgram(books);
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    if (record && Object.keys(counted).length === corpus.length + Object.keys(generated).length) {
      const lines = Object.entries(counted).map(([file, counts]) => ` ${JSON.stringify(file)}: ${JSON.stringify(counts)}`);
      fs.writeFileSync(fixture, `{\n${lines.join(',\n')}\n}\n`);
    }
    await program?.stop();
  });

  /** The chapters of the open book (hrefs in order) and their positions, from the positions list it read. */
  const chaptersOfPage = () => page.evaluate(async () => {
    const url = performance.getEntriesByType('resource').map((e) => e.name).find((n) => /positions/i.test(n));
    const { positions } = await (await fetch(url)).json();
    const list = [];
    for (const p of positions) {
      if (list.at(-1)?.href === p.href) list.at(-1).positions++;
      else list.push({ href: p.href, positions: 1 });
    }
    return list;
  });

  /** Indexes of the chapters the page does not lay out, by the page's own rule. */
  function notLaidOut(file, chapters) {
    const zip = readZip(path.join(program.booksDir, file));
    return chapters.map((c, i) => [i, zip.get(decodeURI(c.href))?.().toString('utf8') ?? ''])
      .filter(([, text]) => longestBlockLength(text) >= 50000).map(([i]) => i);
  }

  /**
   * Opens a book with no stored counts and gives each chapter's count once all are known; `meanwhile(page)`
   * runs once the book is shown, while its chapters are being counted.
   */
  async function countsOf(file, meanwhile) {
    await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('screens:')) localStorage.removeItem(k); });
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, file))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
    await meanwhile?.(page);
    await pagesCounted(page, 300000);
    const key = await page.waitForFunction(() => Object.keys(localStorage).find((k) => k.startsWith('screens:')), null, { timeout: PATIENCE });
    return JSON.parse(await page.evaluate((k) => localStorage.getItem(k), await key.jsonValue())).counts;
  }

  const expected = record ? {} : JSON.parse(fs.readFileSync(fixture, 'utf8'));

  // Counting waits while a search reads the whole book, and goes on where it was once the search is over.
  it('counts a book searched while its chapters are counted as it counts it alone', { skip: record, timeout: 360000 }, async () => {
    const file = 'mixed-300.epub';
    const counts = await countsOf(file, async (p) => {
      await p.fill('#search-input', 'zqxjvw');
      await p.press('#search-input', 'Enter');
      await p.waitForFunction(() => document.querySelector('#search-list li.empty')?.textContent === '결과 없음', null, { timeout: PATIENCE });
    });
    assert.deepEqual(counts, expected[file]);
  });

  for (const file of [...corpus, ...Object.keys(generated)]) {
    it(file, { timeout: 360000 }, async () => {
      const counts = await countsOf(file);
      counted[file] = counts;
      if (record) return;
      assert.equal(counts.length, expected[file].length, 'one count per chapter');
      const chapters = await chaptersOfPage();
      assert.equal(chapters.length, counts.length);
      const skipped = new Set(notLaidOut(file, chapters));
      const changed = counts.map((c, i) => [i, expected[file][i], c]).filter(([i, was, now]) => !skipped.has(i) && was !== now);
      assert.deepEqual(changed, [], 'chapters whose count changed: [index, before, now]');
      const others = counts.map((c, i) => (skipped.has(i) ? undefined : c));
      const estimated = estimates(others, chapters.map((c) => c.positions));
      assert.deepEqual([...skipped].map((i) => counts[i]), [...skipped].map((i) => estimated[i]), 'chapters not laid out: their estimates');
    });
  }
});
