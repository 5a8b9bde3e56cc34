// Page numbers of the built page in a plain browser: measured totals, the stored counts on reopening,
// re-measuring after a font change, and typed page numbers.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from './server.js';
import { generatedBooks, corpusBooks } from './books.js';
import { launch, openPage, pagesCounted } from './browser.js';
import { viewerDir, corpusDir, artifacts } from './paths.js';
import { quietFor, PATIENCE } from './waits.js';


let target;
let chrome;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  target = await startServer({ distDir: path.join(viewerDir, 'dist'), books: { ...generatedBooks(), ...corpusBooks(corpusDir) } });
  chrome = await launch();
});

after(async () => {
  await chrome?.close();
  await target?.close();
});

const box = (page) => page.evaluate(() => ({
  value: document.getElementById('page-input').value,
  total: document.getElementById('page-total').textContent,
  measured: (window.__measure || []).length,
}));

async function open(page, name) {
  await page.goto(`${target.url}/index.html?manifest=/books/${name}/manifest.json`);
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
}

async function typePage(page, n) {
  await page.fill('#page-input', String(n));
  await page.press('#page-input', 'Enter');
}

describe('page numbers', () => {
  it('measures the book, keeps the counts for the next opening and measures again after a font change', async () => {
    const context = await chrome.newContext();
    const { page, log } = await openPage(context);
    try {
      await open(page, 'plain');
      // The box starts uncounted and ends with the measured total.
      await pagesCounted(page);
      const first = await box(page);
      assert.equal(first.value, '1');
      assert.ok(first.measured >= 1, 'chapters were measured in hidden frames');
      const total = Number(first.total.slice(2));
      assert.equal(await page.locator('iframe.page-measure-frame').count(), 0, 'measuring frames are removed');
      await page.locator('#page-nav').screenshot({ path: path.join(artifacts, 'page-box.png') });

      // The same window and settings: the stored counts, nothing measured.
      await open(page, 'plain');
      await pagesCounted(page);
      const again = await box(page);
      assert.equal(again.total, `/ ${total}`);
      await quietFor(1500, 'a chapter measured again on reopening');
      assert.equal((await box(page)).measured, 0, 'reopening measured nothing');

      // A larger font: the counts are cleared and measured again to a larger total.
      await page.click('#view-btn');
      await page.click('#font-inc-btn');
      await page.click('#font-inc-btn');
      await page.waitForFunction(() => document.getElementById('page-total').textContent === '/ –', null, { timeout: PATIENCE });
      await pagesCounted(page);
      const bigger = await box(page);
      assert.ok(Number(bigger.total.slice(2)) > total, `${bigger.total} after a font change, ${total} before`);
      assert.ok(bigger.measured >= 1);
      assert.deepEqual(log.filter((l) => l.startsWith('pageerror')), []);
    } finally {
      await context.close();
    }
  });

  it('goes to a typed page, the first and the last page', async () => {
    const context = await chrome.newContext();
    const { page } = await openPage(context);
    try {
      await open(page, 'plain');
      await pagesCounted(page);
      const total = Number((await box(page)).total.slice(2));
      // Two columns at 1280 px: the last screen starts at the page before an even total.
      const lastStart = total % 2 === 0 ? total - 1 : total;
      await typePage(page, 99999);
      await page.waitForFunction((n) => document.getElementById('page-input').value === String(n), lastStart, { timeout: PATIENCE });
      await typePage(page, 3);
      await page.waitForFunction(() => document.getElementById('page-input').value === '3', null, { timeout: PATIENCE });
      await typePage(page, 0);
      await page.waitForFunction(() => document.getElementById('page-input').value === '1', null, { timeout: PATIENCE });
      await page.click('#last-btn');
      await page.waitForFunction((n) => document.getElementById('page-input').value === String(n), lastStart, { timeout: PATIENCE });
      // The total did not move when the measured chapters were shown live.
      assert.equal((await box(page)).total, `/ ${total}`);
    } finally {
      await context.close();
    }
  });

  it('counts pages in a right-to-left and a vertical book', async () => {
    const context = await chrome.newContext();
    const { page } = await openPage(context);
    try {
      for (const name of ['arabic', 'vertical']) {
        await open(page, name);
        await pagesCounted(page);
        const before = await box(page);
        // The left-hand button leads forward in both (right-to-left page order).
        await page.click('#prev-btn');
        await page.waitForFunction((v) => Number(document.getElementById('page-input').value) > Number(v), before.value, { timeout: PATIENCE });
        assert.equal((await box(page)).total, before.total, `${name}: the total stays`);
        // A typed page inside a later chapter (a vertical one is scrolled sideways to it).
        await typePage(page, 7);
        await page.waitForFunction(() => document.getElementById('page-input').value === '7', null, { timeout: PATIENCE });
      }
    } finally {
      await context.close();
    }
  });
});
