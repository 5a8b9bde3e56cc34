// Small files that ask the page to lay out too much, generated here and opened in the real program: chapters
// nested a million and 200,000 levels deep, chapters of text broken by a million stray end tags and by
// 600,000 body tags, a chapter that inflates to 60 MiB and one over the program's 64 MiB read cap
// (deflated as it is made), a book of 60,000 chapters,
// a PDF whose page tree claims ten million pages and one whose page tree loops. Each shows its text (the
// reason a chapter is not shown in its place, a failure on the status line, or the book) and the page
// still answers: the about screen shows the program's version, and the ordinary chapter after a refused
// one is read. Waits are bounded generously; how fast is the benchmark's to say
// (bench/program-responsiveness.mjs). Runs when VV_PROGRAM names the built program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, programPath } from './program.js';
import { makeEpub } from './epub-writer.js';
import { writePdf } from './pdf-books.js';
import {
  bombBook, deepChapter, brokenTextChapter, hugeChapter, packedHugeChapter, manyChapters, sharedPageTreePdf, loopingPageTreePdf,
} from './hostile-books.js';

const TOO_DEEP = '로딩 실패 : 이 장은 구조가 너무 깊어 보여 줄 수 없습니다.';
const TOO_LARGE = '로딩 실패 : 이 장은 너무 커서 보여 줄 수 없습니다.';
const PDF_FAILED = '로딩 실패 : 알 수 없는 오류입니다.';
const AFTER = 'an ordinary chapter after it';
const BOUND_MS = 180000;

describe('books that ask the page to lay out too much', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({
      'deep-1m.epub': bombBook(makeEpub, 'deep-1m', deepChapter(1000000), AFTER),
      'deep-200k.epub': bombBook(makeEpub, 'deep-200k', deepChapter(200000), AFTER),
      'stray-ends.epub': bombBook(makeEpub, 'stray-ends', brokenTextChapter('</q>', 1000000), AFTER),
      'bodies.epub': bombBook(makeEpub, 'bodies', brokenTextChapter('<body>', 600000), AFTER),
      'huge.epub': bombBook(makeEpub, 'huge', hugeChapter(60 * 1048576), AFTER),
      'over-cap.epub': bombBook(makeEpub, 'over-cap', await packedHugeChapter(65 * 1048576), AFTER),
      'spine.epub': manyChapters(makeEpub, 60000),
      // A library file is named .epub whatever it holds; the program knows a PDF by its content.
      'shared-pdf.epub': sharedPageTreePdf(writePdf),
      'loop-pdf.epub': loopingPageTreePdf(writePdf),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  const library = async () => {
    if (await page.locator('#library').isHidden()) await page.click('#library-btn');
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: BOUND_MS });
  };

  const open = async (file) => {
    await library();
    await page.click(`.lib-card[data-file="${file}"] .lib-open`);
  };

  /** The text of the navigator's shown frame, once it holds `text`. */
  const frameShows = (text) => page.waitForFunction((t) => [...document.querySelectorAll('#nav-host iframe')]
    .some((f) => f.style.visibility !== 'hidden' && f.getBoundingClientRect().width > 0 && f.contentDocument?.body?.textContent.includes(t)),
  text, { timeout: BOUND_MS, polling: 250 });

  const statusIs = (text) => page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout: BOUND_MS, polling: 250 });

  /**
   * The page answers: the about screen (from the library's logo, or the settings panel while a book is
   * shown) gets the program's version, and closes.
   */
  async function stillAnswers() {
    if (await page.locator('#library').isVisible()) await page.click('#lib-logo-btn');
    else {
      if (await page.locator('#view-panel').isHidden()) await page.click('#view-btn');
      await page.click('#about-btn');
    }
    await page.waitForFunction(() => /^버전 \d/.test(document.getElementById('about-version').textContent), null, { timeout: BOUND_MS });
    await page.click('#about-close');
  }

  for (const [file, reason] of [
    ['deep-1m.epub', TOO_DEEP], ['deep-200k.epub', TOO_DEEP], ['stray-ends.epub', TOO_DEEP], ['bodies.epub', TOO_DEEP],
    ['huge.epub', TOO_LARGE], ['over-cap.epub', TOO_LARGE],
  ]) {
    it(`${file}: the chapter's place says why it is not shown, and the next chapter is read`, async () => {
      await open(file);
      await frameShows(reason);
      await statusIs('완료');
      await stillAnswers();
      await page.keyboard.press('ArrowRight');
      await frameShows(AFTER);
    });
  }

  it('a book of 60,000 chapters opens at its first and turns to its second', async () => {
    await open('spine.epub');
    await frameShows('chapter 0');
    await stillAnswers();
    await page.keyboard.press('ArrowRight');
    await frameShows('chapter 1');
  });

  for (const file of ['shared-pdf.epub', 'loop-pdf.epub']) {
    it(`${file}: the PDF fails to open with the failure text, the progress bar ends, the library stays`, async () => {
      await open(file);
      await statusIs(PDF_FAILED);
      await page.waitForFunction(() => document.getElementById('open-progress').hidden, null, { timeout: BOUND_MS });
      // The failure shows before the library is listed anew and shown again; the about screen is asked
      // from the library once it is back.
      await page.waitForSelector('#library:not([hidden])', { timeout: BOUND_MS });
      await stillAnswers();
    });
  }

  it('leaves the library usable after all of them', async () => {
    await library();
    assert.equal(await page.locator('.lib-card').count(), 9);
  });
});
