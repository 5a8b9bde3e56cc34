// Layout inside the real program at 1280×800: a vertically written book (草枕) turned screen by screen in
// both directions shows whole columns and counts its pages one by one, across chapters too; a resized
// window keeps the words the reader was at on screen; the keyboard reaches what is on screen only, shows
// where it is, and follows the contents panel it opens. Runs when VV_PROGRAM names the built program;
// skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startProgram, programPath, corpusDir, openProgramBook } from './program.js';
import { pagesCounted } from './browser.js';
import { artifacts } from './paths.js';
import { waitFor, logLine, PATIENCE } from './waits.js';

const epub = (name) => path.join(corpusDir, 'epub', name);

describe('layout inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;
  const log = [];

  before(async () => {
    program = await startProgram({
      'vertical.epub': epub('kusamakura-japanese-vertical-writing.epub'),
      'moby.epub': epub('moby-dick.epub'),
      'children.epub': epub('childrens-literature.epub'),
    });
    ({ page } = program);
    page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  const openBookFile = (file) => openProgramBook(program, file);

  const pageNumber = async () => Number(await page.locator('#page-input').inputValue());

  /**
   * What the shown screen of a vertical chapter shows: its chapter file, the text pieces (a line or its
   * ruby, by text node and box) shown whole, and those cut by the near edge (where reading starts, the
   * right one) with more than 2 px on either side of it.
   */
  const screen = () => page.evaluate(() => {
    const f = [...document.querySelectorAll('#nav-host iframe')]
      .find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
    const doc = f.contentDocument;
    const w = f.contentWindow.innerWidth;
    const all = [];
    const whole = [];
    const nearCut = [];
    const range = doc.createRange();
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    let i = 0;
    for (let n = walker.nextNode(); n; n = walker.nextNode(), i++) {
      if (!/\S/.test(n.data)) continue;
      range.selectNodeContents(n);
      [...range.getClientRects()].forEach((r, k) => {
        if (r.width <= 0) return;
        all.push(`${i}:${k}`);
        if (r.left >= -1 && r.right <= w + 1) whole.push(`${i}:${k}`);
        else if (r.left < w - 2 && r.right > w + 2) nearCut.push(`${n.data.slice(0, 8)} ${Math.round(r.left)}..${Math.round(r.right)}`);
      });
    }
    return { file: decodeURIComponent(doc.baseURI.split('/').pop()), all, whole, nearCut };
  });

  /** Waits until the page box shows page `n` over a shown chapter frame; fails saying what it shows. */
  const showsPage = (n, what) => page.waitForFunction((p) => Number(document.getElementById('page-input').value) === p
    && document.activeElement?.id !== 'page-input'
    && [...document.querySelectorAll('#nav-host iframe')].some((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden'),
  n, { timeout: PATIENCE }).catch(async () => assert.fail(`${what}: the page box shows ${await pageNumber()}, not ${n}`));

  /** Turns one screen (`dir` 1 forward, -1 back); the page box is to show page `expected` then. */
  async function turn(dir, expected) {
    // A right-to-left book: the left-hand button leads forward.
    await page.click(dir > 0 ? '#prev-btn' : '#next-btn');
    await showsPage(expected, `after a turn ${dir > 0 ? 'forward' : 'back'}`);
  }

  it('turns a vertical book screen by screen with whole columns, back across chapters to their last screen', async () => {
    await openBookFile('vertical.epub');
    await pagesCounted(page);
    const total = Number((await page.locator('#page-total').textContent()).replace(/\D/g, ''));
    // The last page, through the button that leads there in a right-to-left book.
    await page.click('#first-btn');
    await showsPage(total, 'at the end');

    // Backward from the end through three chapters, then forward again: one page per press either way,
    // every line of a chapter gone through shown whole on some screen, none cut where a screen starts.
    const seen = new Map();
    const chapters = [];
    const visit = async () => {
      const s = await screen();
      assert.deepEqual(s.nearCut, [], `page ${await pageNumber()} (${s.file}) starts inside a column`);
      if (chapters.at(-1)?.file !== s.file) chapters.push({ file: s.file, all: s.all });
      const known = seen.get(s.file) ?? new Set();
      for (const id of s.whole) known.add(id);
      seen.set(s.file, known);
    };
    await visit();
    let n = total;
    while (chapters.length < 4) {
      await turn(-1, --n);
      await visit();
    }
    await page.screenshot({ path: path.join(artifacts, 'program-vertical-back.png') });
    const back = total - n;
    for (let k = 0; k < back; k++) {
      await turn(1, ++n);
      await visit();
    }
    // The chapters gone through from end to start (not the one reached last, entered at its end).
    for (const { file, all } of chapters.slice(0, 3)) {
      assert.deepEqual(all.filter((id) => !seen.get(file).has(id)), [], `${file}: lines never shown whole`);
    }
  });

  /** The first words on the shown screen of a horizontal book, or where `words` lie against it. */
  const words = (find = '') => page.evaluate((wanted) => {
    const f = [...document.querySelectorAll('#nav-host iframe')]
      .find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
    const doc = f.contentDocument;
    const w = f.contentWindow;
    const range = doc.createRange();
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const from = wanted ? n.data.indexOf(wanted) : 0;
      if (from < 0 || !/\S/.test(n.data)) continue;
      for (let k = from; k < n.data.length; k++) {
        range.setStart(n, k);
        range.setEnd(n, k + 1);
        const r = range.getClientRects()[0];
        const shown = !!r && r.right > 0 && r.left < w.innerWidth && r.bottom > 0 && r.top < w.innerHeight;
        if (wanted) return { shown, x: r && Math.round(r.left), width: w.innerWidth };
        if (shown && /\S/.test(n.data[k])) return { text: n.data.slice(k, k + 24) };
      }
    }
    return null;
  }, find);

  it('keeps the first words on screen when the window is resized', async () => {
    await openBookFile('moby.epub');
    await pagesCounted(page);
    await page.fill('#page-input', '101');
    await page.press('#page-input', 'Enter');
    await showsPage(101, 'typed page');
    // Two columns to one and back: the words first on screen at the start stay on screen (a run of
    // changes goes back to the same words, so a series of them never drifts away).
    const first = await waitFor(() => words(), PATIENCE, 'words on screen');
    for (const size of [{ width: 1000, height: 700 }, { width: 1280, height: 800 }]) {
      const from = log.length;
      await page.setViewportSize(size);
      await logLine(log, /^info: layout run over/, { from });
      // The navigator may still move the screen a moment after the run: the words are to stay.
      const where = await waitFor(async () => { const w = await words(first.text); return w?.shown && w; }, PATIENCE, 'the words back on screen')
        .catch(async () => words(first.text));
      assert.equal(where?.shown, true, `at ${size.width}×${size.height} "${first.text}" lies at x ${where?.x} of ${where?.width}`);
    }
    await page.screenshot({ path: path.join(artifacts, 'program-resized.png') });
  });

  it('moves the keyboard focus only through what is on screen, and into the contents panel it opens', async () => {
    const focused = () => page.evaluate(() => {
      const a = document.activeElement;
      return {
        id: a?.id ?? '', tag: a?.tagName ?? '', inLibrary: !!a?.closest('#library'), inToc: !!a?.closest('#toc-panel'),
        marked: a?.tagName === 'IFRAME' && a.classList.contains('kb-focus') && getComputedStyle(a).outlineStyle !== 'none',
        shownFrame: a?.tagName === 'IFRAME' && a.getBoundingClientRect().width > 0 && getComputedStyle(a).visibility !== 'hidden',
      };
    });
    // The library covers the reader: its own controls are the first Tab stops, none of the reader's.
    await page.goto('http://app.localhost/index.html');
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      const f = await focused();
      assert.equal(f.inLibrary, true, `Tab stop ${i + 1} is #${f.id} (${f.tag}), outside the library`);
    }

    // In the reader the Tab after the toolbar is the frame on screen, marked; the next leads back to the
    // toolbar. Frames kept out of sight are no Tab stops. The place kept by the check before would bring
    // the question to resume, a Tab stop of its own, at a moment that depends on the machine: forget it.
    await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('resume:'))
      .forEach((k) => localStorage.removeItem(k)));
    await openBookFile('moby.epub');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#nav-host iframe')]
      .filter((f) => f.tabIndex >= 0 && getComputedStyle(f).visibility === 'hidden').length), 0);
    await page.focus('#bookmark-btn');
    await page.keyboard.press('Tab');
    const inFrame = await focused();
    assert.equal(inFrame.shownFrame, true, `after the toolbar: #${inFrame.id} (${inFrame.tag})`);
    assert.equal(inFrame.marked, true, 'the focused frame shows a focus ring');
    await page.keyboard.press('Tab');
    assert.equal((await focused()).id, 'toc-btn');

    // Enter on the contents button: the focus is in the panel, on an entry; choosing one brings it back.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#toc-panel:not([hidden])');
    const inPanel = await focused();
    assert.equal(inPanel.inToc, true, `focus on #${inPanel.id} (${inPanel.tag})`);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#toc-panel', { state: 'hidden' });
    assert.equal((await focused()).id, 'toc-btn');

    // Tab goes through the links on screen and back to the toolbar, and the screen never moves: on the
    // book's contents page, and on a page whose chapter has links on later screens only.
    await openBookFile('children.epub');
    await pagesCounted(page);
    const screenNow = () => page.evaluate(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')]
        .find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
      const shown = [...document.querySelectorAll('#nav-host iframe')]
        .filter((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden').length;
      if (!f || shown !== 1) return { at: NaN, link: '', onScreen: true };
      // The frame's own document (its body) takes the focus first: the frame shows the ring then.
      const active = document.activeElement === f ? f.contentDocument.activeElement : null;
      const inner = active === f.contentDocument.body ? null : active;
      const r = inner?.getBoundingClientRect();
      return {
        file: f.contentDocument.baseURI.split('/').pop(),
        at: f.contentDocument.scrollingElement.scrollLeft,
        link: inner?.localName === 'a' ? inner.textContent.trim().slice(0, 20) : '',
        onScreen: !r || (r.left >= -1 && r.right <= f.contentWindow.innerWidth + 1),
      };
    });
    for (const [n, file, withLinks] of [[3, 'nav.xhtml', true], [11, 's04.xhtml', false]]) {
      await page.fill('#page-input', String(n));
      await page.press('#page-input', 'Enter');
      await showsPage(n, 'typed page');
      // The screen the turn led to, once one frame shows it and it holds still.
      let last = NaN;
      const start = await waitFor(async () => {
        const now = await screenNow();
        const still = now.file === file && Number.isFinite(now.at) && now.at === last;
        last = now.at;
        return still && now;
      }, PATIENCE, 'the screen at rest');
      await page.focus('#bookmark-btn');
      const links = [];
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press('Tab');
        if ((await focused()).id === 'toc-btn') break;
        const now = await waitFor(async () => { const at = await screenNow(); return Number.isFinite(at.at) && at; }, PATIENCE, 'a shown frame');
        assert.equal(now.at, start.at, `page ${n}: the screen moved when "${now.link}" took the focus`);
        assert.equal(now.onScreen, true, `page ${n}: "${now.link}" is not on screen`);
        if (now.link) links.push(now.link);
      }
      assert.equal((await focused()).id, 'toc-btn', `page ${n}: Tab leads back to the toolbar`);
      assert.equal(links.length > 0, withLinks, `page ${n}: links ${links.join(', ')}`);
    }
  });
});
