// Failures while reading, inside the real program: a failure text goes once the reader moves on, a
// chapter that cannot be read (a damaged entry, a book file removed while open) shows a failure text in
// its place and leaves the reader able to turn back, and books opened in rapid succession end on the
// newest with no uncaught error. Runs when VV_PROGRAM names the built program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { programPath, startProgram, corpusDir, waitFor } from './program.js';
import { quietFor, PATIENCE } from './waits.js';
import { pagesCounted } from './browser.js';
import { makeEpub } from './epub-writer.js';

const UNREADABLE = '로딩 실패 : 이 책의 내용을 읽지 못했습니다. 서재 페이지에서 다시 받아 주세요.';
const DAMAGE = 'chapter four text';

const prose = (n, words) => Array.from({ length: n }, (_, i) => `<p>${words} ${i + 1}. ${'Lorem ipsum dolor sit amet. '.repeat(6)}</p>`).join('');

/** An EPUB of six chapters whose fourth is stored with one byte changed: its CRC no longer matches. */
function damagedEpub() {
  const names = ['one', 'two', 'three', 'four', 'five', 'six'];
  const chapters = Object.fromEntries(names.map((n) => [`${n}.xhtml`, `<h1>Chapter ${n}</h1>${prose(4, `chapter ${n} text`)}`]));
  const zip = makeEpub({ title: 'Damaged', lang: 'en', identifier: 'urn:test:damaged', chapters });
  const at = zip.indexOf(Buffer.from(DAMAGE));
  assert.ok(at > 0);
  zip[at] = 'C'.charCodeAt(0);
  return zip;
}

/** A book whose reading order is empty: the program loads it, the page cannot show it. */
const emptyEpub = () => makeEpub({ title: 'Empty', lang: 'en', identifier: 'urn:test:empty', chapters: {} });

const REOPENED = ['moby-dick', 'page-blanche', 'childrens-literature', 'accessible_epub_3', 'kusamakura-japanese-vertical-writing'];

describe('failures while reading inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;
  const lines = [];

  before(async () => {
    const books = {
      'damaged.epub': damagedEpub(),
      'empty.epub': emptyEpub(),
      'vanishing.epub': path.join(corpusDir, 'epub', 'moby-dick.epub'),
    };
    for (const name of REOPENED) books[`${name}.epub`] = path.join(corpusDir, 'epub', `${name}.epub`);
    program = await startProgram(books);
    ({ page } = program);
    page.on('console', (m) => lines.push(`${m.type()}: ${m.text()}`));
    page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`));
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  const status = () => page.evaluate(() => {
    const el = document.getElementById('status');
    return { text: el.textContent, fail: el.classList.contains('fail') };
  });
  const waitStatus = (text) => page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout: PATIENCE });
  const shownText = () => page.evaluate(() => {
    const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
    return f?.contentDocument?.body?.textContent ?? '';
  });
  const waitShown = (pattern) => waitFor(async () => pattern.test(await shownText()), PATIENCE, `a page reading ${pattern}`);
  // A book's first page may be a picture alone: shown is a visible frame with a body.
  const waitFrame = () => page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
    .some((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden' && x.contentDocument?.body), null, { timeout: PATIENCE });
  const uncaught = (from = 0) => lines.slice(from).filter((l) => /uncaught|unhandledrejection|pageerror|Cannot read properties/i.test(l));

  async function openFromLibrary(file) {
    await page.evaluate(() => document.getElementById('library-btn').click());
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
    await page.locator(`.lib-card[data-file="${file}"] .lib-open`).click();
  }

  it('a failed open\'s text stays while the book put back is read, and goes once the reader turns', async () => {
    await openFromLibrary('childrens-literature.epub');
    await waitStatus('완료');
    await waitFrame();
    await openFromLibrary('empty.epub');
    await waitStatus('로딩 실패 : 책에 읽을 본문이 없습니다.');
    // The book shown before comes back at its place; the failure stays on the status line meanwhile.
    await page.waitForFunction(() => document.querySelector('#nav-host iframe') && document.getElementById('book-title').textContent !== '', null, { timeout: PATIENCE });
    await page.evaluate(() => document.getElementById('library-close').click());
    await waitFrame();
    assert.deepEqual(await status(), { text: '로딩 실패 : 책에 읽을 본문이 없습니다.', fail: true });
    const before = await page.locator('#page-input').inputValue();
    await page.click('#next-btn');
    await page.waitForFunction((b) => document.getElementById('page-input').value !== b, before, { timeout: PATIENCE });
    assert.equal((await status()).fail, false);
  });

  it('a damaged chapter shows the failure text in its place, and the reader turns back from it', async () => {
    const from = lines.length;
    await openFromLibrary('damaged.epub');
    await waitStatus('완료');
    await waitShown(/Chapter one/);
    for (const n of ['two', 'three']) {
      await page.click('#next-btn');
      await waitShown(new RegExp(`Chapter ${n}`));
    }
    // Its frame was made ahead while chapter two was read: the text shows when the reader gets there.
    assert.equal((await status()).fail, false);
    await page.click('#next-btn');
    await waitShown(/이 책의 내용을 읽지 못했습니다/);
    await waitStatus(UNREADABLE);
    assert.equal((await status()).fail, true);
    await page.click('#prev-btn');
    await waitShown(/Chapter three/);
    assert.equal((await status()).fail, false);
    await page.click('#next-btn');
    await waitStatus(UNREADABLE);
    await page.click('#next-btn');
    await waitShown(/Chapter five/);
    assert.deepEqual(uncaught(from), []);
  });

  it('a book file removed while open: a typed page far on says so, and turning back works', async () => {
    const from = lines.length;
    await openFromLibrary('vanishing.epub');
    await waitStatus('완료');
    await waitFrame();
    // Counted while the file was there (as a reader who has read a while has them).
    await pagesCounted(page);
    fs.rmSync(path.join(program.booksDir, 'vanishing.epub'));
    const total = Number(await page.locator('#page-input').getAttribute('max'));
    assert.ok(total > 100, `${total} pages`);
    const target = Math.round(total * 0.6);
    await page.fill('#page-input', String(target));
    await page.press('#page-input', 'Enter');
    await waitShown(/이 책의 내용을 읽지 못했습니다/);
    await waitStatus(UNREADABLE);
    const at = await page.locator('#page-input').inputValue();
    await page.click('#prev-btn');
    // The chapter before is gone from the disk too: the reader moves there and says so again.
    await page.waitForFunction((b) => document.getElementById('page-input').value !== b, at, { timeout: PATIENCE });
    await waitShown(/이 책의 내용을 읽지 못했습니다/);
    await waitStatus(UNREADABLE);
    assert.deepEqual(uncaught(from), []);
  });

  it('five books opened 100 ms apart, four rounds: the newest is shown and nothing throws', async () => {
    for (let round = 0; round < 4; round++) {
      const from = lines.length;
      const order = round % 2 ? [...REOPENED].reverse() : REOPENED;
      await page.evaluate(() => document.getElementById('library-btn').click());
      await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
      await page.evaluate(async (files) => {
        for (const f of files) {
          document.querySelector(`.lib-card[data-file="${f}.epub"] .lib-open`).click();
          await new Promise((r) => setTimeout(r, 100));
        }
      }, order);
      await waitStatus('완료');
      const newest = await page.locator(`.lib-card[data-file="${order.at(-1)}.epub"] .lib-title`).textContent();
      assert.equal(await page.locator('#book-title').textContent(), newest, `round ${round}`);
      assert.equal(await page.locator('#nav-host').count(), 1, `round ${round}: one navigator`);
      // Overtaken navigators finish tearing down in their own time.
      await quietFor(3000, 'an uncaught error from an overtaken navigator');
      assert.deepEqual(uncaught(from), [], `round ${round}`);
    }
  });
});
