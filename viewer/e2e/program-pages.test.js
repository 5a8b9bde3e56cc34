// Page numbers and highlights inside the real program: a library book with Korean chapter file names is
// measured, highlighted, and opened again from the library; its stored counts still fit (the book key
// names the file's content, which opening from the library does not change). Runs when VV_PROGRAM names
// the built program; skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, programPath } from './program.js';
import { makeEpub } from './epub-writer.js';
import { pagesCounted } from './browser.js';
import { waitFor, quietFor, PATIENCE } from './waits.js';

const PARA = '<p>동해 물과 백두산이 마르고 닳도록 하느님이 보우하사 우리나라 만세. 남산 위에 저 소나무 철갑을 두른 듯 바람 서리 불변함은 우리 기상일세.</p>';

function koreanEpub() {
  return makeEpub({
    title: '장 이름이 한글인 책',
    identifier: 'urn:test:korean-chapters',
    chapters: { '첫째 장.xhtml': `<h1>첫째 장</h1>${PARA.repeat(20)}`, '둘째 장.xhtml': `<h1>둘째 장</h1>${PARA.repeat(30)}` },
  });
}

describe('page numbers and highlights inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({ '한글 장.epub': koreanEpub() });
    ({ page } = program);
  });

  after(async () => {
    await program?.stop();
  });

  const counted = () => pagesCounted(page);
  const openFromLibrary = async () => {
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
    await page.click('.lib-card .lib-open');
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  };
  const shownFrame = async () => {
    for (const el of await page.$$('#nav-host iframe')) {
      const box = await el.boundingBox();
      if (box && box.width > 0 && await el.evaluate((f) => getComputedStyle(f).visibility !== 'hidden')) return { frame: await el.contentFrame(), box };
    }
    throw new Error('no shown frame');
  };
  // The window is narrow (800 px): toolbar buttons sit in the "more" menu.
  const toolbarClick = async (id) => {
    if (!await page.locator(id).isVisible()) await page.click('#more-btn');
    await page.click(id);
  };
  const painted = async () => (await shownFrame()).frame.evaluate(() => [...(CSS.highlights.get('hl-0') ?? [])].map((r) => r.toString()));

  it('measures, highlights, and reopens with the stored counts', async () => {
    await openFromLibrary();
    await counted();
    const total = await page.locator('#page-total').textContent();
    const measured = await page.evaluate(() => (window.__measure || []).length);
    assert.ok(measured >= 1, 'the chapter not on screen was measured');

    // A highlight in the first chapter (file name 첫째 장.xhtml).
    await toolbarClick('#highlight-btn');
    const { frame, box } = await shownFrame();
    const span = await frame.evaluate(() => {
      const node = [...document.querySelectorAll('p')][1].firstChild;
      const r = document.createRange();
      r.setStart(node, 6);
      r.setEnd(node, 14);
      const b = r.getClientRects()[0];
      return { x0: b.left + 1, x1: b.right - 1, y: (b.top + b.bottom) / 2 };
    });
    await page.click('#highlight-close');
    await page.mouse.move(box.x + span.x0, box.y + span.y);
    await page.mouse.down();
    await page.mouse.move(box.x + span.x1, box.y + span.y, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => !document.getElementById('highlight-menu').hidden, null, { timeout: PATIENCE });
    await page.click('#highlight-menu-action');
    const [text] = await painted();
    assert.ok(text && text.length >= 6, `painted ${JSON.stringify(text)}`);

    // Back to the library and the same book again: the counts come from storage, the highlight is painted.
    await toolbarClick('#library-btn');
    await openFromLibrary();
    await counted();
    assert.equal(await page.locator('#page-total').textContent(), total);
    await quietFor(1500, 'a chapter measured again on reopening');
    assert.equal(await page.evaluate(() => (window.__measure || []).length), measured, 'nothing measured again');
    // Stored highlights are painted a moment after the book has loaded.
    await waitFor(async () => JSON.stringify(await painted()) === JSON.stringify([text]), PATIENCE, 'the highlight painted').catch(() => {});
    assert.deepEqual(await painted(), [text]);
  });
});
