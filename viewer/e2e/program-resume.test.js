// Reopening a long book in the real program: the question whether to continue at the stored place comes up
// while the book's pages are still being counted, naming an estimated page ("≈"), and the stored place
// stays until it is answered. The book (2,500 chapters) is generated here. Runs when VV_PROGRAM names the
// built program; skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startProgram, programPath } from './program.js';
import { artifacts } from './paths.js';
import { bigEpub } from '../bench/big-books.mjs';
import { PATIENCE } from './waits.js';

const CHAPTERS = 2500;
const FAR = 2000;

describe('resuming a long book inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({
      'long.epub': bigEpub({ chapters: CHAPTERS, paragraphs: [1, 3], identifier: 'urn:test:resume-long' }),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  async function open() {
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, 'long.epub'))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  }

  const shows = (file) => page.waitForFunction((f) => [...document.querySelectorAll('#nav-host iframe')]
    .some((x) => x.style.visibility !== 'hidden' && String(x.contentDocument?.baseURI).endsWith(f)), file, { timeout: PATIENCE });

  const storedPlace = () => page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('resume:'));
    return key ? { key, place: JSON.parse(localStorage.getItem(key)) } : null;
  });

  it('asks with an estimated page before the count is done and keeps the stored place until answered', async () => {
    await open();
    await shows('chapter-0001.xhtml');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => Object.keys(localStorage).some((k) => k.startsWith('resume:')), null, { timeout: PATIENCE });
    // The reader had got far into the book; the counts of this opening are not kept.
    const { key, place } = await storedPlace();
    const far = { ...place, href: place.href.replace(/chapter-\d+/, `chapter-${FAR}`), progression: 0.5, position: undefined };
    await page.evaluate(([k, p]) => {
      localStorage.setItem(k, JSON.stringify(p));
      for (const s of Object.keys(localStorage)) if (s.startsWith('screens:')) localStorage.removeItem(s);
    }, [key, far]);

    await open();
    await page.locator('#resume-ask').waitFor({ state: 'visible', timeout: PATIENCE });
    const asked = await page.evaluate(() => ({
      text: document.getElementById('resume-ask-text').textContent,
      total: document.getElementById('page-total').textContent,
    }));
    await page.screenshot({ path: path.join(artifacts, 'program-resume-long.png') });
    assert.equal(asked.total, '/ –', 'the pages are still being counted');
    assert.match(asked.text, /^마지막으로 읽던 ≈\d+쪽 근처에서 이어볼까요\?$/);
    assert.deepEqual((await storedPlace()).place, JSON.parse(JSON.stringify(far)), 'nothing replaced the stored place');

    await page.click('#resume-ask-yes');
    await shows(`chapter-${FAR}.xhtml`);
    // Once answered, the place is saved again: the place the answer went to.
    await page.waitForFunction(([k, at, f]) => {
      const p = JSON.parse(localStorage.getItem(k));
      return p.at > at && p.href.endsWith(f);
    }, [key, far.at, `chapter-${FAR}.xhtml`], { timeout: PATIENCE });
  });
});
