// The page box after a typed jump inside the real program: a PDF, an audiobook and an image sequence
// each go to the page the typed number comes to (a number past the end: the last; 0: the first), and
// the box then shows that page, not what was typed. Runs when VV_PROGRAM names the built program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { programPath, startProgram, corpusDir } from './program.js';
import { textPdf } from './pdf-books.js';
import { audiobook, audiobookLpf, imageSequence, webpubPackage } from './media-books.js';
import { PATIENCE } from './waits.js';

const PDF_PAGES = 23;
const IMAGES = 12;

describe('the page box after a typed jump inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({
      'pages.pdf': textPdf(Array.from({ length: PDF_PAGES }, (_, i) => [`Page ${i + 1}`])),
      'talking-book.epub': audiobookLpf(audiobook(corpusDir, { toneSeconds: 5 })),
      'comic.epub': webpubPackage(imageSequence({ id: 'urn:test:comic-box', title: '시험 만화', n: IMAGES })),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  async function open(file, shown) {
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(`${program.booksDir}/${file}`)}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
    await page.waitForFunction(shown, null, { timeout: PATIENCE });
  }

  /** Types `text` into the box and presses Enter; waits until `at()` reports page `n`. */
  async function typePage(text, at, n) {
    await page.fill('#page-input', text);
    await page.press('#page-input', 'Enter');
    await page.waitForFunction(at, n, { timeout: PATIENCE });
  }

  const box = () => page.evaluate(() => [document.getElementById('page-input').value, document.getElementById('page-total').textContent]);

  // Each viewer's own word for the page it shows.
  const viewers = [
    {
      name: 'a PDF', file: 'pages.pdf', total: PDF_PAGES,
      shown: () => !!document.querySelector('.pdf-viewer .page[data-loaded="true"] canvas'),
      // The viewer keeps the page it shows under "pdf:" and the book's id.
      at: (n) => Object.keys(localStorage).some((k) => k.startsWith('pdf:') && localStorage.getItem(k) === String(n)),
    },
    {
      name: 'an audiobook', file: 'talking-book.epub', total: 3,
      shown: () => document.querySelectorAll('.track-list li').length === 3,
      at: (n) => document.querySelectorAll('.track-list li')[n - 1]?.classList.contains('active'),
    },
    {
      name: 'an image sequence', file: 'comic.epub', total: IMAGES,
      shown: () => !!document.querySelector('.divina-viewer img')?.complete,
      at: (n) => document.querySelector('.divina-viewer img')?.src.endsWith(`/p${n}.png`),
    },
  ];

  for (const { name, file, total, shown, at } of viewers) {
    it(`${name}: past the end shows the last page, 0 the first, and the number typed never stays`, async () => {
      await open(file, shown);
      await typePage('2', at, 2);
      assert.deepEqual(await box(), ['2', `/ ${total}`]);
      await typePage('999', at, total);
      assert.deepEqual(await box(), [String(total), `/ ${total}`]);
      // Typed again on the last page: nothing moves, and the box still shows the page.
      await typePage('999', at, total);
      assert.deepEqual(await box(), [String(total), `/ ${total}`]);
      await typePage('0', at, 1);
      assert.deepEqual(await box(), ['1', `/ ${total}`]);
      await typePage('0', at, 1);
      assert.deepEqual(await box(), ['1', `/ ${total}`]);
    });
  }

  it('an image sequence\'s zoom box shows the scale a typed value past the bounds becomes', async () => {
    await open('comic.epub', viewers[2].shown);
    for (const [typed, shows] of [['1000', '400'], ['1000', '400'], ['10', '50']]) {
      await page.fill('#zoom-input', typed);
      await page.press('#zoom-input', 'Enter');
      assert.equal(await page.locator('#zoom-input').inputValue(), shows, `typed ${typed}`);
    }
  });
});
