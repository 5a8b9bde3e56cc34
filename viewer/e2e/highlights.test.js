// Highlights in the built page: made by dragging over text in highlight mode, in each colour, listed,
// renamed, deleted, kept across a reload, painted in right-to-left and vertical books and in a chapter
// whose file name is Korean; a change the storage refuses is reported and not shown.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from './server.js';
import { generatedBooks, corpusBooks } from './books.js';
import { launch, openPage, pagesCounted } from './browser.js';
import { viewerDir, corpusDir, artifacts } from './paths.js';
import { waitFor, logLine, PATIENCE } from './waits.js';


/** A book of two chapters whose files have Korean names (percent-encoded in the manifest). */
function koreanBook() {
  const para = '<p>가을 하늘 공활한데 높고 구름 없이 밝은 달은 우리 가슴 일편단심일세. 이 기상과 이 맘으로 충성을 다하여 괴로우나 즐거우나 나라 사랑하세.</p>';
  const chapter = (t) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="ko" xml:lang="ko"><head><title>${t}</title></head><body><h1>${t}</h1>${para.repeat(6)}</body></html>`;
  const files = { '본문/첫째 장.xhtml': chapter('첫째 장'), '본문/둘째 장.xhtml': chapter('둘째 장') };
  const readingOrder = Object.keys(files).map((f) => ({ href: encodeURI(f), type: 'application/xhtml+xml' }));
  const positions = readingOrder.map((l, i) => ({ href: l.href, type: l.type, locations: { progression: 0, position: i + 1, totalProgression: i / 2 } }));
  return {
    manifest: {
      '@context': 'https://readium.org/webpub-manifest/context.jsonld',
      metadata: { conformsTo: 'https://readium.org/webpub-manifest/profiles/epub', title: '한글 장 이름', identifier: 'urn:test:korean', language: 'ko' },
      links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' },
        { href: 'positions.json', type: 'application/vnd.readium.position-list+json' }],
      readingOrder,
    },
    positions: { total: positions.length, positions },
    read: (p) => (p in files ? Buffer.from(files[p]) : undefined),
    typeOf: () => 'application/xhtml+xml',
  };
}

let target;
let chrome;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  target = await startServer({
    distDir: path.join(viewerDir, 'dist'),
    books: { ...generatedBooks(), ...corpusBooks(corpusDir), korean: koreanBook() },
  });
  chrome = await launch();
});

after(async () => {
  await chrome?.close();
  await target?.close();
});

/** Opens a book and waits until its pages are counted and its stored highlights painted. */
async function open(page, log, name) {
  const from = log.length;
  await page.goto(`${target.url}/index.html?manifest=/books/${name}/manifest.json`);
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  await pagesCounted(page);
  await logLine(log, /^info: highlights painted$/, { from });
}

/** The shown navigator frame: its playwright frame and its box in the page. */
async function shownFrame(page) {
  for (const el of await page.$$('#nav-host iframe')) {
    const box = await el.boundingBox();
    const visible = await el.evaluate((f) => getComputedStyle(f).visibility !== 'hidden');
    if (box && box.width > 0 && visible && box.x > -1 && box.x < 1280) return { frame: await el.contentFrame(), box };
  }
  throw new Error('no shown frame');
}

/**
 * A run of `length` characters on one line (or column) of the shown frame, clear of the highlight panel
 * (left `minX` frame pixels) and unused by `skip`; its edges in page coordinates.
 */
async function findSpan(page, { length = 12, minX = 420, skip = [] } = {}) {
  const { frame, box } = await shownFrame(page);
  const span = await frame.evaluate(({ length: n, minX: left, skip: taken }) => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i + n <= node.length; i += 7) {
        const text = node.data.slice(i, i + n);
        if (/\s/.test(text[0]) || /\s/.test(text[n - 1]) || taken.some((t) => t.includes(text) || text.includes(t))) continue;
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + n);
        const rects = r.getClientRects();
        if (rects.length !== 1) continue;
        const b = rects[0];
        if (b.left < left || b.right > innerWidth - 20 || b.top < 20 || b.bottom > innerHeight - 20) continue;
        return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, text };
      }
    }
    return null;
  }, { length, minX, skip });
  assert.ok(span, 'a run of text to select');
  return { ...span, left: span.left + box.x, right: span.right + box.x, top: span.top + box.y, bottom: span.bottom + box.y, frame };
}

/** Drags over a span (along its line, or down its column in vertical text); the frame's selection. */
async function dragOver(page, span) {
  const vertical = span.bottom - span.top > span.right - span.left;
  const mid = vertical ? (span.left + span.right) / 2 : (span.top + span.bottom) / 2;
  const [from, to] = vertical
    ? [[mid, span.top + 2], [mid, span.bottom - 1]]
    : [[span.left + 2, mid], [span.right - 1, mid]];
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 6 });
  await page.mouse.up();
  return span.frame.evaluate(() => String(getSelection()).trim());
}

/** The texts painted under each highlight name in the shown frame. */
async function painted(page) {
  const { frame } = await shownFrame(page);
  return frame.evaluate(() => Object.fromEntries([...CSS.highlights.entries()].map(([k, v]) => [k, [...v].map((r) => r.toString())])));
}

const stored = (page, id) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) || '[]'), `highlights:${id}`);
const listLabels = (page) => page.$$eval('#highlight-list li', (lis) => lis.map((li) => li.querySelector('.snippet')?.textContent ?? li.textContent));
const menuOpen = (page) => page.waitForFunction(() => !document.getElementById('highlight-menu').hidden, null, { timeout: PATIENCE });

/** Highlight mode on, drag over a fresh span, choose a colour, apply. Returns the selected text. */
async function highlightSpan(page, { color = 0, skip = [], screenshot } = {}) {
  if (!await page.evaluate(() => document.getElementById('highlight-btn').classList.contains('active'))) await page.click('#highlight-btn');
  const span = await findSpan(page, { skip });
  const selected = await dragOver(page, span);
  assert.ok(selected.length > 3, `selected ${JSON.stringify(selected)}`);
  await menuOpen(page);
  assert.equal(await page.locator('#highlight-menu-label').textContent(), '하이라이트');
  await page.click(`#highlight-menu-colors .swatch:nth-child(${color + 1})`);
  if (screenshot) await page.locator('#highlight-menu').screenshot({ path: path.join(artifacts, screenshot) });
  await page.click('#highlight-menu-action');
  await page.waitForFunction(() => document.getElementById('highlight-menu').hidden);
  return selected;
}

describe('highlights', () => {
  it('are made in four colours, listed, renamed, deleted and kept across a reload', async () => {
    const context = await chrome.newContext();
    const { page, log } = await openPage(context);
    try {
      await open(page, log, 'plain');
      const texts = [];
      for (let color = 0; color < 4; color++) {
        texts.push(await highlightSpan(page, { color, skip: texts, screenshot: color === 0 ? 'highlight-menu.png' : undefined }));
        assert.equal(await page.locator('#status').textContent(), '완료');
      }
      const paint = await painted(page);
      for (let color = 0; color < 4; color++) assert.deepEqual(paint[`hl-${color}`], [texts[color]], `colour ${color}`);
      const saved = await stored(page, 'urn:test:plain');
      assert.deepEqual(saved.map((x) => x.color), ['#ffe08a', '#a8e6a1', '#a9d4ff', '#f7b1d8']);
      assert.ok(saved.every((x) => x.cfi && x.href === 'ch1.xhtml'));

      // The list, in reading order, with its labels.
      await page.click('#highlight-btn');
      assert.equal(await page.locator('#highlight-panel').isVisible(), true);
      assert.equal((await listLabels(page)).length, 4);

      // Rename the first; the label shows the name.
      await page.click('#highlight-list li:first-child .snippet');
      await page.fill('#highlight-list .rename', '  첫 구절  ');
      await page.press('#highlight-list .rename', 'Enter');
      assert.ok((await listLabels(page)).includes('첫 구절'));
      assert.ok((await stored(page, 'urn:test:plain')).some((x) => x.name === '첫 구절'));
      await page.locator('#highlight-panel').screenshot({ path: path.join(artifacts, 'highlight-list.png') });

      // The filter, then delete one.
      await page.fill('#highlight-filter', '첫');
      assert.deepEqual(await listLabels(page), ['첫 구절']);
      await page.fill('#highlight-filter', 'no such words');
      assert.deepEqual(await listLabels(page), ['찾는 별명·본문이 없음']);
      await page.press('#highlight-filter', 'Escape');
      await page.click('#highlight-list li:nth-child(2) .del');
      assert.equal((await listLabels(page)).length, 3);
      assert.equal((await stored(page, 'urn:test:plain')).length, 3);

      // A reload shows and paints the same three.
      await open(page, log, 'plain');
      assert.equal(Object.keys(await painted(page)).filter((k) => k.startsWith('hl-')).length, 3);
      await page.click('#highlight-btn');
      assert.equal((await listLabels(page)).length, 3);
      assert.deepEqual(log.filter((l) => l.startsWith('pageerror')), []);
    } finally {
      await context.close();
    }
  });

  it('removes a passage selected again, and reports a change the storage refuses', async () => {
    const context = await chrome.newContext();
    const { page, log } = await openPage(context);
    try {
      await open(page, log, 'plain');
      const text = await highlightSpan(page);
      // The same passage again: the menu offers to delete it.
      await page.click('#highlight-btn');
      const span = await findSpan(page, { skip: [] });
      assert.equal(span.text.includes(text) || text.includes(span.text), true);
      await dragOver(page, span);
      await menuOpen(page);
      assert.equal(await page.locator('#highlight-menu-label').textContent(), '하이라이트 삭제');
      assert.equal(await page.locator('#highlight-menu-colors').isHidden(), true);
      await page.click('#highlight-menu-action');
      assert.deepEqual(await stored(page, 'urn:test:plain'), []);

      // A full storage: the highlight is neither kept nor shown, and the status says so.
      await highlightSpan(page);
      await page.evaluate(() => {
        const real = Storage.prototype.setItem;
        Storage.prototype.setItem = function (k, v) {
          if (k.startsWith('highlights:')) throw new DOMException('full', 'QuotaExceededError');
          return real.call(this, k, v);
        };
      });
      const before = await stored(page, 'urn:test:plain');
      await highlightSpan(page, { skip: [before[0].text] });
      assert.equal(await page.locator('#status').textContent(), '저장 공간이 부족해 하이라이트를 저장하지 못했습니다.');
      assert.deepEqual(await stored(page, 'urn:test:plain'), before);
      assert.equal((await painted(page))['hl-0'].length, 1);
      await page.click('#highlight-btn');
      assert.equal((await listLabels(page)).length, 1);
    } finally {
      await context.close();
    }
  });

  it('stay readable in the dark theme, search hits too', async () => {
    const context = await chrome.newContext();
    const { page, log } = await openPage(context);
    /** Contrast of the marked text against its mark, for each mark name painted in the shown frame. */
    const contrasts = async () => (await shownFrame(page)).frame.evaluate(() => {
      const luminance = (css) => {
        const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => Number(v) / 255)
          .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const out = {};
      for (const [name, marks] of CSS.highlights.entries()) {
        if (!/^(hl-\d|search)$/.test(name)) continue;
        const range = [...marks][0];
        const el = range.startContainer.parentElement;
        const style = getComputedStyle(el, `::highlight(${name})`);
        const [a, b] = [luminance(style.color), luminance(style.backgroundColor)].sort((x, y) => y - x);
        out[name] = Math.round(((a + 0.05) / (b + 0.05)) * 10) / 10;
      }
      return out;
    });
    try {
      await open(page, log, 'plain');
      const texts = [];
      for (let color = 0; color < 4; color++) texts.push(await highlightSpan(page, { color, skip: texts }));
      await page.fill('#search-input', 'tempor');
      await page.press('#search-input', 'Enter');
      await waitFor(async () => (await painted(page)).search?.length > 0, PATIENCE, 'search hits marked');
      // The theme changes while the marks are shown: their text turns dark with the page's.
      await page.click('#view-btn');
      await page.click('.vs-opt[data-theme="dark"]');
      await page.waitForFunction(() => document.documentElement.getAttribute('data-ui-theme') === 'dark');
      await waitFor(async () => Object.values(await contrasts()).every((c) => c >= 4.5), PATIENCE, 'readable marks').catch(() => {});
      const seen = await contrasts();
      assert.deepEqual(Object.keys(seen).sort(), ['hl-0', 'hl-1', 'hl-2', 'hl-3', 'search']);
      for (const [name, c] of Object.entries(seen)) assert.ok(c >= 4.5, `${name}: contrast ${c}`);
      await page.screenshot({ path: path.join(artifacts, 'highlight-dark.png') });
    } finally {
      await context.close();
    }
  });

  for (const [name, id] of [['arabic', null], ['vertical', null], ['korean', 'urn:test:korean']]) {
    it(`are painted in the ${name} book and after its reload`, async () => {
      const context = await chrome.newContext();
      const { page, log } = await openPage(context);
      try {
        await open(page, log, name);
        if (name !== 'korean') {
          // Turn to a chapter with running text; each turn is done once the page box shows its page
          // (written once the frame shows the new place, a moment after the reader logs the turn).
          for (let i = 0; i < 4; i++) {
            const before = await page.locator('#page-input').inputValue();
            await page.click('#prev-btn');
            await page.waitForFunction((b) => document.getElementById('page-input').value !== b, before, { timeout: PATIENCE });
          }
        }
        const text = await highlightSpan(page);
        assert.deepEqual((await painted(page))['hl-0'], [text]);
        const bookId = id ?? (await page.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith('highlights:')).slice(11)));
        const [saved] = await stored(page, bookId);
        if (name === 'korean') assert.equal(decodeURI(saved.href), '본문/첫째 장.xhtml');
        const place = { page: await page.locator('#page-input').inputValue() };
        await open(page, log, name);
        // Go to the highlight through the list.
        await page.click('#highlight-btn');
        // (beside its label, which renames)
        const item = page.locator('#highlight-list li:first-child');
        const { width } = await item.boundingBox();
        await item.click({ position: { x: width - 50, y: 12 } });
        await page.waitForFunction((p) => document.getElementById('page-input').value === p.page, place, { timeout: PATIENCE });
        await waitFor(async () => JSON.stringify((await painted(page))['hl-0']) === JSON.stringify([text]), PATIENCE, 'the highlight painted').catch(() => {});
        assert.deepEqual((await painted(page))['hl-0'], [text]);
        await page.screenshot({ path: path.join(artifacts, `highlight-${name}.png`) });
      } finally {
        await context.close();
      }
    });
  }
});
