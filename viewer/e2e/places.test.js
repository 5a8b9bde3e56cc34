// Places in a book, in the built page: bookmarks, the resume question, the table of contents (a PDF's
// outline too) and links that name a place.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { harness, openBook as open, settled, artifacts, corpusDir, waitFor, logLine, quietFor } from './harness.js';
import { pagesCounted } from './browser.js';
import { pdfBook } from './pdf-books.js';
import { fakeSpeech } from './speech-fakes.js';
import { PATIENCE } from './waits.js';

const h = harness({ books: { outline: pdfBook('outline', path.join(corpusDir, 'pdf', 'nested_outline.pdf')) } });
const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
const openBook = (page, name, extra) => open(h, page, name, extra);

const pageNumber = async (page) => Number(await page.locator('#page-input').inputValue());

async function turnForward(page, times = 1) {
  for (let i = 0; i < times; i++) {
    const before = await pageNumber(page);
    await page.click('#next-btn');
    await page.waitForFunction((b) => Number(document.getElementById('page-input').value) > b, before, { timeout: PATIENCE });
  }
}

/** The chapter file the shown frame holds, and whether the element `id` lies on the screen. */
const shown = (page, id = '') => page.evaluate((elId) => {
  const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
  const doc = f?.contentDocument;
  const el = elId ? doc?.getElementById(elId) : null;
  const r = el?.getBoundingClientRect();
  const w = f?.contentWindow;
  return {
    file: decodeURIComponent(String(doc?.baseURI || '').split('/').pop()),
    onScreen: !!r && r.right > 0 && r.left < w.innerWidth && r.bottom > 0 && r.top < w.innerHeight,
  };
}, id);

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) || 'null'), key);

/**
 * The stored reading place once saving has caught up with the turns: the place is saved a while after
 * the last move, so it is read when it has stayed the same for longer than that.
 */
async function savedPlace(page, key) {
  await page.waitForFunction((k) => localStorage.getItem(k) !== null, key, { timeout: PATIENCE });
  return settled(page, () => stored(page, key), { still: 9 });
}

describe('bookmarks', () => {
  it('marks the place on screen, lists it by page, goes back to it and deletes it', async () => {
    const s = await h.session();
    await openBook(s.page, 'plain');
    // Turned once the pages are counted: an estimated number may change when the count comes in.
    await pagesCounted(s.page);
    await turnForward(s.page, 2);
    const marked = await pageNumber(s.page);
    await s.page.click('#bookmark-btn');
    assert.equal(await s.page.locator('#bookmark-btn').getAttribute('aria-pressed'), 'true');
    await turnForward(s.page, 2);
    await s.page.click('#bookmark-btn');
    await s.page.click('#scrap-btn');
    const labels = await s.page.locator('#scrap-list li .scrap-text').allTextContents();
    assert.equal(labels.length, 2);
    assert.match(labels[0], new RegExp(`^≈?${marked} / \\d+쪽$`));
    await shot(s.page, 'scrap-list.png');

    // Back to the first bookmark: the button shows the place as marked.
    await s.page.locator('#scrap-list li').first().click();
    await s.page.waitForFunction((p) => Number(document.getElementById('page-input').value) === p, marked, { timeout: PATIENCE });
    await s.page.waitForFunction(() => document.getElementById('bookmark-btn').classList.contains('active'));

    // The button toggles: pressing it again removes this bookmark.
    await s.page.click('#bookmark-btn');
    await s.page.click('#scrap-btn');
    assert.equal(await s.page.locator('#scrap-list li').count(), 1);
    await s.page.locator('#scrap-list li .del').click();
    assert.equal(await s.page.locator('#scrap-list li.empty').textContent(), '저장된 스크랩 없음');
    assert.deepEqual(await stored(s.page, 'scraps:urn:test:plain'), []);
    assert.deepEqual(s.violations, []);
    await s.close();
  });
});

describe('resume', () => {
  const question = (page) => page.locator('#resume-ask');

  it('asks on reopening; yes goes back, a turn dismisses, no stays at the start', async () => {
    const s = await h.session();
    await openBook(s.page, 'plain');
    assert.equal(await question(s.page).isHidden(), true, 'a first opening asks nothing');
    await pagesCounted(s.page);
    await turnForward(s.page, 3);
    const left = await pageNumber(s.page);
    const saved = await savedPlace(s.page, 'resume:urn:test:plain');
    assert.ok(saved.position > 1, JSON.stringify(saved));

    await openBook(s.page, 'plain');
    await question(s.page).waitFor({ state: 'visible', timeout: PATIENCE });
    // The page is an estimate ("≈") until the stored counts have come in, then the counted one.
    await s.page.waitForFunction(() => !document.getElementById('resume-ask-text').textContent.includes('≈'), null, { timeout: PATIENCE });
    assert.match(await s.page.locator('#resume-ask-text').textContent(), /^마지막으로 읽던 \d+쪽 근처에서 이어볼까요\?$/);
    await shot(s.page, 'resume-question.png');
    await s.page.click('#resume-ask-yes');
    await s.page.waitForFunction((p) => Number(document.getElementById('page-input').value) === p, left, { timeout: PATIENCE });
    assert.equal(await question(s.page).isHidden(), true);

    // A page turn declines: the question goes and the new place is saved.
    await openBook(s.page, 'plain');
    await question(s.page).waitFor({ state: 'visible', timeout: PATIENCE });
    await quietFor(1000, 'the place saved while the question is pending');
    assert.deepEqual(await stored(s.page, 'resume:urn:test:plain'), saved, 'nothing is saved while the question is pending');
    await s.page.keyboard.press('ArrowRight');
    await question(s.page).waitFor({ state: 'hidden', timeout: PATIENCE });
    await s.page.waitForFunction((p) => JSON.parse(localStorage.getItem('resume:urn:test:plain')).position < p, saved.position, { timeout: PATIENCE });

    await openBook(s.page, 'plain');
    await question(s.page).waitFor({ state: 'visible', timeout: PATIENCE });
    await s.page.click('#resume-ask-no');
    assert.equal(await question(s.page).isHidden(), true);
    assert.equal(await s.page.locator('#status').textContent(), '완료');
    // The question may come before the page numbers (an estimate names the stored page): the box then
    // shows the first page once they are known.
    await s.page.waitForFunction(() => document.getElementById('page-input').value === '1', null, { timeout: PATIENCE });
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('holds read-aloud back only while the question shows', async () => {
    const s = await h.session();
    await s.page.addInitScript(fakeSpeech, { ms: 30, voices: [{ name: 'Test Voice', lang: 'en-US', default: true }] });
    await openBook(s.page, 'plain');
    await turnForward(s.page, 3);
    assert.ok((await savedPlace(s.page, 'resume:urn:test:plain')).position > 1);
    await openBook(s.page, 'plain');
    await question(s.page).waitFor({ state: 'visible', timeout: PATIENCE });
    await s.page.click('#tts-btn');
    await s.page.click('#tts-play');
    assert.equal(await s.page.locator('#status').textContent(), '이어볼지 먼저 선택해 주세요');
    assert.deepEqual(await s.page.evaluate(() => window.__speech.spoken), []);
    await s.page.click('#resume-ask-no');
    if (await s.page.locator('#tts-panel').isHidden()) await s.page.click('#tts-btn');
    await s.page.click('#tts-play');
    await s.page.waitForFunction(() => window.__speech.spoken.length > 0, null, { timeout: PATIENCE });
    await s.close();
  });

  it('drops a question about a chapter that is gone, so the place is saved again', async () => {
    const s = await h.session();
    await s.page.goto(`${h.url}/index.html`);
    await s.page.evaluate(() => localStorage.setItem('resume:urn:test:plain', JSON.stringify({ href: 'gone.xhtml', position: 9, progression: 0.5 })));
    const from = s.log.length;
    await openBook(s.page, 'plain');
    // The reader says when it leaves the question out.
    await logLine(s.log, /^info: 이어보기 질문 생략: chapter not in the book/, { from });
    assert.equal(await question(s.page).isHidden(), true);
    await turnForward(s.page);
    await s.page.waitForFunction(() => JSON.parse(localStorage.getItem('resume:urn:test:plain')).href === 'ch1.xhtml', null, { timeout: PATIENCE });
    await s.close();
  });
});

describe('table of contents', () => {
  it('lists the nested contents of a book and jumps to a section', async () => {
    const s = await h.session();
    await openBook(s.page, 'access');
    await s.page.click('#toc-btn');
    const panel = s.page.locator('#toc-panel');
    assert.equal(await panel.isVisible(), true);
    assert.ok(await s.page.locator('#toc-list > li').count() >= 3);
    assert.ok(await s.page.locator('#toc-list ul ul li').count() > 0, 'three levels deep');
    await shot(s.page, 'toc-panel.png');
    await s.page.getByRole('button', { name: 'Data Integrity', exact: true }).click();
    assert.equal(await panel.isHidden(), true);
    await s.page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
      .some((f) => f.style.visibility !== 'hidden' && /ch02\.xhtml$/.test(f.contentDocument?.baseURI || '')), null, { timeout: PATIENCE });
    await waitFor(async () => (await shown(s.page, '_data_integrity')).onScreen, PATIENCE, 'the section on screen').catch(() => {});
    assert.equal((await shown(s.page, '_data_integrity')).onScreen, true);

    // Opened again, the panel marks where the reader is.
    await s.page.click('#toc-btn');
    const current = await s.page.locator('#toc-list li.current > .toc-title').textContent();
    assert.ok(['A Solid Foundation: Structure and Semantics', 'Data Integrity'].includes(current), current);
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('shows an entry that links nowhere as a heading with its entries under it', async () => {
    const s = await h.session();
    await openBook(s.page, 'children');
    await s.page.click('#toc-btn');
    // The book's contents: one section, its author headings (no link) and their stories, 31 entries in all.
    assert.equal(await s.page.locator('#toc-list li').count(), 31);
    const heading = s.page.locator('#toc-list li', { has: s.page.locator(':scope > .toc-heading', { hasText: 'Hans Christian Andersen' }) });
    assert.equal(await heading.locator(':scope > .toc-heading').evaluate((el) => el.tagName), 'SPAN');
    assert.equal(await heading.locator(':scope > ul > li').count(), 7);
    // A press on a heading goes nowhere and leaves the panel open; a story under it is a link.
    await heading.locator(':scope > .toc-heading').click();
    assert.equal(await s.page.locator('#toc-panel').isVisible(), true);
    await s.page.getByRole('button', { name: '198 THE UGLY DUCKLING', exact: true }).click();
    assert.equal(await s.page.locator('#toc-panel').isHidden(), true);
    await waitFor(async () => (await shown(s.page, 'pgepubid00548')).onScreen, PATIENCE, 'the story on screen');
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('jumps within a vertically written book', async () => {
    const s = await h.session();
    await openBook(s.page, 'vertical');
    await s.page.click('#toc-btn');
    await shot(s.page, 'toc-panel-vertical.png');
    await s.page.getByRole('button', { name: '三', exact: true }).click();
    await s.page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
      .some((f) => f.style.visibility !== 'hidden' && decodeURIComponent(f.contentDocument?.baseURI || '').endsWith('三.xhtml')), null, { timeout: PATIENCE });
    await s.close();
  });

  it('lists the outline of a PDF and turns to the page of an entry', async () => {
    const s = await h.session();
    await s.page.goto(`${h.url}/index.html?manifest=/books/outline/manifest.json`);
    await s.page.waitForSelector('.pdf-viewer .page canvas', { timeout: PATIENCE });
    await s.page.click('#toc-btn');
    await s.page.waitForSelector('#toc-list ul li', { timeout: PATIENCE });
    assert.equal(await s.page.locator('#toc-list li.current > .toc-title').count(), 1, 'the entry of page 1 is marked');
    await shot(s.page, 'toc-panel-pdf.png');
    await s.page.locator('#toc-list > li > .toc-title').last().click();
    assert.equal(await s.page.locator('#toc-panel').isHidden(), true);
    await s.page.waitForFunction(() => Number(document.getElementById('page-input').value) > 1, null, { timeout: PATIENCE });
    await s.close();
  });

  it('shows "목차 없음" for a book without contents', async () => {
    const s = await h.session();
    await openBook(s.page, 'plain');
    await s.page.click('#toc-btn');
    assert.equal(await s.page.locator('#toc-list li.empty').textContent(), '목차 없음');
    await s.close();
  });
});

describe('links naming a place', () => {
  it('opens a book at an anchor in another chapter', async () => {
    const s = await h.session();
    const link = encodeURIComponent('/books/access/manifest.json#EPUB/ch02.xhtml#_semantic_inflection');
    await s.page.goto(`${h.url}/index.html?manifest=${link}`);
    await s.page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')].some((f) => {
      if (f.style.visibility === 'hidden' || !/ch02\.xhtml$/.test(f.contentDocument?.baseURI || '')) return false;
      const r = f.contentDocument.getElementById('_semantic_inflection')?.getBoundingClientRect();
      const w = f.contentWindow;
      return !!r && r.right > 0 && r.left < w.innerWidth && r.bottom > 0 && r.top < w.innerHeight;
    }), null, { timeout: PATIENCE });
    await s.close();
  });
});
