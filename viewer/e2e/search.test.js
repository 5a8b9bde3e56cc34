// Search in the built page: the hit list of a long book, hits marked in the frame and stepped through,
// chapters the XML parser refuses, and a PDF's own search.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { harness, openBook as open, waitStatus, artifacts, corpusDir, waitFor, turnBy } from './harness.js';
import { pdfBook } from './pdf-books.js';
import { generated, xhtml } from './books.js';
import { pagesCounted } from './browser.js';
import { PATIENCE } from './waits.js';

// Thirty short chapters: a search for a word none holds reads them all.
const SERIAL = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`c${String(i + 1).padStart(2, '0')}.xhtml`,
  xhtml(`Chapter ${i + 1}`, `<h1>Chapter ${i + 1}</h1>${'<p>Call me Ishmael. Some years ago, never mind how long precisely.</p>'.repeat(20)}`)]));

const h = harness({
  books: {
    tracemonkey: pdfBook('tracemonkey', path.join(corpusDir, 'pdf', 'compressed.tracemonkey-pldi-09.pdf')),
    serial: generated({ title: 'Serial', identifier: 'urn:test:serial', language: 'en' }, SERIAL),
  },
});

async function search(page, text) {
  await page.fill('#search-input', text);
  await page.press('#search-input', 'Enter');
  await waitStatus(page, '완료');
}

const results = (page) => page.locator('#search-list li');

/** Names of the frame's custom highlights that hold ranges (search marks are among them). */
const frameMarks = (page) => page.evaluate(() => {
  const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
  const reg = f?.contentWindow?.CSS?.highlights;
  if (!reg) return {};
  const out = {};
  reg.forEach((hl, name) => { out[name] = hl.size; });
  return out;
});

describe('search', () => {
  it('lists at most 100 hits of a common word, marks them in the frame and steps through them', async () => {
    const s = await h.session();
    await open(h, s.page, 'moby');
    await search(s.page, 'whale');
    assert.equal(await s.page.locator('#search-panel').isVisible(), true);
    assert.equal(await results(s.page).count(), 100);
    const first = await results(s.page).first();
    assert.match(await first.locator('.where').textContent(), /^위치 \d+$/);
    assert.equal((await first.locator('mark').textContent()).toLowerCase(), 'whale');
    await s.page.screenshot({ path: path.join(artifacts, 'search-results.png') });

    const positions = (await results(s.page).locator('.where').allTextContents()).map((t) => Number(t.slice(3)));
    assert.deepEqual([...positions].sort((a, b) => a - b), positions, 'hits come in reading order');
    // Stepping: each chosen hit brings its chapter and marks it.
    const shownFile = () => s.page.evaluate(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
      return decodeURIComponent(String(f?.contentDocument?.baseURI).split('/').pop());
    });
    // A hit names its entry of the positions list; the jump is done once that chapter shows.
    const { positions: list } = await (await fetch(`${h.url}/books/moby/positions.json`)).json();
    const chapterOf = (position) => decodeURIComponent(list[position - 1].href.split('#')[0].split('/').pop());
    const seen = new Set();
    for (const i of [0, 40, 99]) {
      const file = chapterOf(positions[i]);
      await results(s.page).nth(i).click();
      await waitFor(async () => await shownFile() === file, PATIENCE, `the chapter of hit ${i}`).catch(() => {});
      seen.add(await shownFile());
    }
    assert.ok(seen.size >= 2, `hits of several chapters were shown: ${[...seen]}`);
    await s.page.waitForFunction(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
      return (f?.contentWindow?.CSS?.highlights?.get('search')?.size ?? 0) > 0;
    }, null, { timeout: PATIENCE });

    // Closing the search takes every mark away.
    await s.page.click('#search-close');
    const marked = async () => Object.entries(await frameMarks(s.page))
      .filter(([name, n]) => (name === 'search' || name.startsWith('readium-decoration')) && n > 0);
    await waitFor(async () => (await marked()).length === 0, PATIENCE, 'the marks gone').catch(() => {});
    assert.deepEqual(await marked(), []);
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('marks the hits of the chapter on screen through the navigator, at most 50', async () => {
    for (const [query, marks] of [['lorem', 42], ['dolor', 50]]) {
      const s = await h.session();
      await open(h, s.page, 'plain');
      await search(s.page, query);
      await s.page.waitForFunction((n) => {
        const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
        let found = 0;
        f?.contentWindow?.CSS?.highlights?.forEach((hl, name) => { if (name.startsWith('readium-decoration')) found += hl.size; });
        return found === n;
      }, marks, { timeout: PATIENCE });
      if (query === 'lorem') await s.page.screenshot({ path: path.join(artifacts, 'search-marks.png') });
      await s.close();
    }
  });

  it('finds text in a chapter with HTML entities and never the parser\'s error text', async () => {
    const s = await h.session();
    await open(h, s.page, 'entities');
    await search(s.page, 'harpoon');
    assert.equal(await results(s.page).count(), 1);
    assert.match(await results(s.page).first().locator('.snippet').textContent(), /A harpoon line lies coiled/);
    await search(s.page, 'error');
    assert.equal(await s.page.locator('#search-list li.empty').textContent(), '결과 없음');
    await search(s.page, '   ');
    assert.equal(await s.page.locator('#search-list li.empty').textContent(), '결과 없음');
    await s.close();
  });

  it('ends a running search when the box is emptied with Escape or a new search starts: no result panel of it afterwards', async () => {
    const s = await h.session();
    await open(h, s.page, 'serial');
    // Once the pages are counted, every chapter read is the search's.
    await pagesCounted(s.page);
    const chapters = Object.keys(SERIAL);
    const reads = [];
    const held = [];
    s.page.on('request', (r) => { if (/\/books\/serial\/c\d+\.xhtml$/.test(r.url())) reads.push(r.url()); });
    // The search's first reads wait until released, so the search is still running when it is ended.
    const hold = (route) => { held.push(route); };
    const release = async () => {
      await s.page.unroute(/\/books\/serial\/c\d+\.xhtml$/, hold);
      for (const route of held.splice(0)) await route.continue().catch(() => {});
    };
    // As long as the page reading every chapter twice, one at a time: time enough for a search left
    // running to read them all and show its panel.
    const readEveryChapterTwice = () => s.page.evaluate(async (urls) => {
      for (const u of [...urls, ...urls]) await (await fetch(`${u}?again`)).text();
    }, chapters.map((c) => `${h.url}/books/serial/${c}`));

    for (const how of ['escape', 'new search']) {
      await s.page.route(/\/books\/serial\/c\d+\.xhtml$/, hold);
      await s.page.fill('#search-input', 'xyzzy');
      await s.page.press('#search-input', 'Enter');
      await waitFor(async () => held.length > 0, PATIENCE, 'the search reading its first chapters');
      assert.equal(await s.page.locator('#status').textContent(), '로딩중');
      const readsBefore = reads.length;
      if (how === 'escape') {
        await s.page.press('#search-input', 'Escape');
        assert.equal(await s.page.inputValue('#search-input'), '');
        await release();
        await s.page.locator('#search-input').blur();
        assert.equal(await turnBy(s, 'ArrowRight'), true);
        await readEveryChapterTwice();
        assert.equal(await s.page.locator('#search-panel').isVisible(), false, 'no result panel of the ended search');
        assert.equal(await s.page.locator('#search-list li').count(), 0);
        assert.notEqual(await s.page.locator('#status').textContent(), '완료');
      } else {
        // A second search, for a word of the first chapter, while the first still waits for its reads.
        await s.page.fill('#search-input', 'Ishmael');
        await s.page.press('#search-input', 'Enter');
        await release();
        await waitStatus(s.page, '완료');
        await readEveryChapterTwice();
        assert.equal(await results(s.page).count(), 100);
        assert.equal(await s.page.locator('#search-list li.empty').count(), 0, 'no "결과 없음" of the first search');
      }
      // The ended search read no further than what it had asked for when it ended.
      const after = reads.slice(readsBefore).filter((u) => !u.endsWith('?again'));
      assert.ok(!after.some((u) => u.endsWith(chapters[chapters.length - 1])), `the ended search went on reading: ${after.length} reads`);
      await s.page.click('#search-close').catch(() => {});
    }
    await s.close();
  });

  it('asks a PDF its own search and goes to the page of a hit', async () => {
    const s = await h.session();
    await s.page.goto(`${h.url}/index.html?manifest=/books/tracemonkey/manifest.json`);
    await s.page.waitForSelector('.pdf-viewer .page canvas', { timeout: PATIENCE });
    await search(s.page, 'trace');
    assert.ok(await results(s.page).count() > 10);
    assert.match(await results(s.page).first().locator('.where').textContent(), /^\d+쪽$/);
    const last = await results(s.page).last();
    const page = Number((await last.locator('.where').textContent()).replace('쪽', ''));
    await last.click();
    await s.page.waitForFunction((p) => Number(document.getElementById('page-input').value) === p, page, { timeout: PATIENCE });
    await s.close();
  });
});
