// End-to-end checks of reading as a person does: paging right-to-left books, deep links, the place kept
// across layout changes, overlapping and failing opens, the page box and the themes of the book.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  harness, openBook, waitFrame, place, walk, turnBy, waitStatus, artifacts, waitFor, logLine, quietFor,
} from './harness.js';
import { pagesCounted } from './browser.js';
import { pdfBook } from './pdf-books.js';
import { pagePng } from './media-books.js';
import { PATIENCE } from './waits.js';

/** An image sequence of `n` pages, all the same small picture: a book with that many pages. */
function manyPages(n) {
  const png = pagePng(60, 80, [200, 60, 60]);
  return {
    manifest: {
      '@context': 'https://readium.org/webpub-manifest/context.jsonld',
      metadata: { title: `${n} pages`, identifier: `urn:test:pages-${n}` },
      links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' }],
      readingOrder: Array.from({ length: n }, (_, i) => ({ href: `p${i + 1}.png`, type: 'image/png' })),
    },
    positions: { total: 0, positions: [] },
    read: (p) => (/^p\d+\.png$/.test(p) ? png : undefined),
    typeOf: () => 'image/png',
  };
}

const h = harness({
  books: {
    corrupt: pdfBook('corrupt', Buffer.from('%PDF-1.7\nthis is not a PDF at all\n%%EOF\n')),
    pages1228: manyPages(1228),
    pages12345: manyPages(12345),
  },
});

/** Screens in reading order: each chapter from its first screen to its last, every one once. */
function assertEveryScreenOnce(seen, label) {
  const chapters = [];
  for (const p of seen) {
    const last = chapters.at(-1);
    if (last?.chapter === p.chapter) last.shown.push(p.screen);
    else chapters.push({ chapter: p.chapter, screens: p.screens, shown: [p.screen] });
  }
  for (const c of chapters) {
    assert.deepEqual(c.shown, Array.from({ length: c.screens }, (_, i) => i), `${label}: ${c.chapter}`);
  }
  return chapters.map((c) => c.chapter);
}

describe('right-to-left books', () => {
  for (const [book, width, view] of [
    ['arabic', 800, '1col'], ['arabic', 1260, '2col'],
    ['hebrew', 800, '1col'], ['hebrew', 1260, '1col'], ['hebrew', 1260, '2col'],
  ]) {
    it(`${book} at ${width} px, ${view}: every screen once forward and once back`, async () => {
      const s = await h.session({ viewport: { width, height: 700 }, storage: { 'view-prefs': JSON.stringify({ view }) } });
      await openBook(h, s.page, book);
      const forward = await walk(s, 'PageDown');
      const chapters = assertEveryScreenOnce(forward, 'forward');
      const manifest = await (await fetch(`${h.url}/books/${book}/manifest.json`)).json();
      assert.equal(chapters.length, manifest.readingOrder.length, 'every chapter is reached');
      assert.ok(forward.some((p) => p.screens > 1), 'some chapter spans several screens');
      assert.ok(forward.every((p) => p.screen === 0 || p.backward), 'chapters run right to left');
      const back = await walk(s, 'PageUp');
      assertEveryScreenOnce(back.slice().reverse(), 'back');
      assert.deepEqual(back.slice().reverse(), forward);
      await s.close();
    });
  }

  it('End and a typed page number move within a long right-to-left chapter', async () => {
    const s = await h.session({ viewport: { width: 1260, height: 700 } });
    await openBook(h, s.page, 'arabic');
    // Page numbers count measured screens; End and typed numbers wait for them.
    await pagesCounted(s.page);
    await s.page.keyboard.press('End');
    await s.page.waitForFunction(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
      const el = f?.contentDocument?.scrollingElement;
      return el && el.scrollLeft < 0 && Math.abs(el.scrollLeft) + f.contentWindow.innerWidth >= el.scrollWidth - 1;
    }, null, { timeout: PATIENCE });
    const end = await place(s.page);
    assert.equal(end.screen, end.screens - 1, 'End shows the last screen');
    assert.equal(await turnBy(s, 'PageDown'), false, 'nothing lies beyond the end');

    const max = Number(await s.page.locator('#page-input').getAttribute('max'));
    await s.page.fill('#page-input', String(Math.round(max / 2)));
    await s.page.press('#page-input', 'Enter');
    await s.page.waitForFunction((was) => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
      const el = f?.contentDocument?.scrollingElement;
      return el && Math.abs(el.scrollLeft) !== was;
    }, end.screen * 1260, { timeout: PATIENCE });
    const middle = await place(s.page);
    assert.ok(middle.screen > 0 && middle.screen < middle.screens - 1, `a middle page lands inside the chapter (${JSON.stringify(middle)})`);
    await s.close();
  });
});

describe('deep links', () => {
  for (const [book, anchor] of [['deep', 'long.xhtml#p2-33'], ['hebrew', 'he3.xhtml#p3-25']]) {
    it(`a link to ${anchor} in ${book} lands on that element`, async () => {
      const s = await h.session();
      await openBook(h, s.page, book, encodeURIComponent(`#${anchor}`));
      const id = anchor.split('#')[1];
      await s.page.waitForFunction((target) => {
        const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
        const el = f?.contentDocument?.getElementById(target);
        if (!el) return false;
        const r = el.getClientRects()[0];
        return r && r.left >= 0 && r.right <= f.contentWindow.innerWidth && r.top >= 0 && r.top < f.contentWindow.innerHeight;
      }, id, { timeout: PATIENCE });
      assert.ok((await place(s.page)).screen > 0, 'the target lies beyond the first screen');
      await s.close();
    });
  }
});

/** The first character on screen: its text node's index in the chapter, its offset and what follows. */
function firstTextMark(page) {
  return page.evaluate(() => {
    const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
    const doc = f.contentDocument;
    const w = f.contentWindow.innerWidth;
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    const range = doc.createRange();
    for (let n = walker.nextNode(), index = 0; n; n = walker.nextNode(), index++) {
      for (let k = 0; k < n.data.length; k++) {
        if (!/\S/.test(n.data[k])) continue;
        range.setStart(n, k);
        range.setEnd(n, k + 1);
        const r = range.getClientRects()[0];
        if (r && r.left >= 0 && r.right <= w) return { index, offset: k, text: n.data.slice(k, k + 40) };
      }
    }
    return null;
  });
}

function markOnScreen(page, mark) {
  return page.evaluate((m) => {
    const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
    const doc = f?.contentDocument;
    if (!doc?.body) return false;
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    let n = walker.nextNode();
    for (let i = 0; n && i < m.index; i++) n = walker.nextNode();
    if (!n || n.data.slice(m.offset, m.offset + 40) !== m.text) return false;
    const range = doc.createRange();
    range.setStart(n, m.offset);
    range.setEnd(n, m.offset + 1);
    const r = range.getClientRects()[0];
    return !!r && r.left >= 0 && r.right <= f.contentWindow.innerWidth;
  }, mark);
}

describe('layout changes', () => {
  it('keep the first words on screen in view through font, line, column and theme changes', async () => {
    // The window's default size, where each step used to move the reader about a screen forward.
    const s = await h.session({ viewport: { width: 800, height: 544 } });
    await openBook(h, s.page, 'moby', encodeURIComponent('#400'));
    // The link's place is tried again until reached: the mark is taken once the reader says it is there.
    await logLine(s.log, /^info: 딥링크 위치 도착/);
    const mark = await firstTextMark(s.page);
    assert.ok(mark, 'some text is on screen');
    assert.ok((await place(s.page)).screen > 0, 'the place lies inside its chapter');
    const view = async (act) => {
      if (await s.page.locator('#view-panel').isHidden()) await s.page.click('#more-btn');
      await act();
    };
    const changes = [
      ['two font steps at once', () => view(async () => { await s.page.click('#font-inc-btn'); await s.page.click('#font-inc-btn'); })],
      ['a smaller font', () => view(() => s.page.click('#font-dec-btn'))],
      ['wide lines', () => view(() => s.page.selectOption('#line-height-sel', '2'))],
      ['another face', () => view(() => s.page.selectOption('#font-family-sel', 'Batang, serif'))],
      ['one column', () => view(() => s.page.click('.vs-opt[data-view="1col"]'))],
      ['two columns', () => view(() => s.page.click('.vs-opt[data-view="2col"]'))],
      ['the dark theme', () => view(() => s.page.click('.vs-opt[data-theme="dark"]'))],
    ];
    // The reader logs the start of a run of layout changes and its end, once it stands at its place again.
    const runLines = () => s.log.filter((l) => /^info: layout run (starts|over)/.test(l));
    for (const [what, act] of changes) {
      const before = runLines().length;
      await act();
      // Over when the newest line since the change ends a run; a busy machine may take a while.
      const over = () => {
        const lines = runLines().slice(before);
        return lines.some((l) => l.includes('over')) && lines.at(-1).includes('over');
      };
      await waitFor(over, PATIENCE, `the end of the layout run after ${what}`).catch(() => {});
      assert.ok(over(), `after ${what} the layout run ends (${runLines().slice(before)})`);
      // Two changes in quick succession make two runs with one place to go back to: the newer run goes
      // back, and no older one ends the going back half way.
      assert.match(runLines().at(-1), /back at the first words/, `after ${what}`);
      const seen = await markOnScreen(s.page, mark);
      await quietFor(500, `the reader moving off "${mark.text}" after ${what}`);
      assert.ok(seen && await markOnScreen(s.page, mark), `after ${what} "${mark.text}" is still on screen`);
    }
    await s.close();
  });
});

/** Library entries for the fixture books under /slot/ (the fake shell loads them into the slot). */
const shelf = (names) => names.map((name, i) => ({
  file: `${name}.epub`, kind: 'plain', title: name, author: null, identifier: `id-${name}`, cover: null,
  size: 1000, openedAt: 100 - i, readable: true, current: false,
}));

async function librarySession(names, { delay = 5, hold = false, viewport } = {}) {
  const s = await h.session({ viewport, bridge: { library_list: { slotList: shelf(names) }, library_open: { slot: true, delay, hold }, close_book: { slotClose: true } } });
  s.notFound = [];
  s.page.on('response', (r) => { if (r.status() === 404 && r.url().includes('/slot/')) s.notFound.push(r.url()); });
  await s.page.goto(`${h.url}/index.html`);
  await s.page.waitForSelector('#library:not([hidden])');
  return s;
}

const shownText = (page) => page.evaluate(() => {
  const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
  return f?.contentDocument?.body?.textContent ?? '';
});

describe('opening books', () => {
  it('five books opened 100 ms apart leave the newest shown, and nothing of the others', async () => {
    const names = ['fixed', 'plain', 'hebrew', 'children', 'deep'];
    const s = await librarySession(names, { delay: 150 });
    // A fixed-layout book just shown, with its frames still loading, is the first to be replaced.
    await s.page.click('.lib-card[data-file="fixed.epub"] .lib-open');
    await waitStatus(s.page, '완료');
    await s.page.click('#library-btn');
    await s.page.waitForSelector('#library:not([hidden])');
    // Each book is opened while the one before it is still loading: once the program was asked for it.
    const asked = () => s.page.evaluate(() => window.__vvCalls.filter((c) => c.cmd === 'library_open').length);
    for (const name of names) {
      const calls = await asked();
      const from = s.log.length;
      await s.page.evaluate((n) => document.querySelector(`.lib-card[data-file="${n}.epub"] .lib-open`).click(), name);
      await waitFor(async () => await asked() > calls || s.log.slice(from).some((l) => l.startsWith('info: book load overtaken')),
        PATIENCE, `the open of ${name} under way`);
    }
    await waitStatus(s.page, '완료');
    await quietFor(2500, 'a request, a failure or a status of an older open');
    assert.equal(await s.page.locator('#status').textContent(), '완료');
    assert.equal(await s.page.locator('#book-title').textContent(), 'Deep links');
    assert.equal(await s.page.locator('#open-progress').isHidden(), true);
    assert.match(await shownText(s.page), /Chapter 1/);
    assert.equal(await s.page.locator('#nav-host').count(), 1);
    assert.deepEqual(s.notFound, [], 'no frame of an earlier book asked for its files');
    assert.deepEqual(s.log.filter((l) => /^pageerror|Cannot read properties/.test(l)), []);
    await s.close();
  });

  it('the progress bar moves from the first 100 ms of a slow open on', async () => {
    // The program holds the book until the test lets it go: the bar must move while it waits.
    const s = await librarySession(['plain'], { hold: true });
    await s.page.evaluate(() => {
      const fill = document.getElementById('open-progress-fill');
      window.__widths = [];
      new MutationObserver(() => window.__widths.push(parseFloat(fill.style.width) || 0)).observe(fill, { attributes: true });
    });
    await s.page.click('.lib-card[data-file="plain.epub"] .lib-open');
    await s.page.waitForFunction(() => window.__vvHeld.some((c) => c.cmd === 'library_open')
      && new Set(window.__widths.filter((w) => w > 0)).size >= 3, null, { timeout: 15000 }).catch(() => {});
    const widths = await s.page.evaluate(() => window.__widths);
    await s.page.evaluate(() => window.__vvHeld.find((c) => c.cmd === 'library_open').release());
    assert.ok(widths.some((w) => w > 0), `the bar shows progress while the program loads (${widths})`);
    assert.ok(widths.every((w, i) => i === 0 || w >= widths[i - 1]) && widths.at(-1) > widths[0], `the bar keeps moving (${widths})`);
    await waitStatus(s.page, '완료');
    await s.close();
  });

  it('an open that waits long for the navigator it replaces does not clear a newer book', async () => {
    const s = await librarySession(['plain', 'deep', 'hebrew']);
    // The first book's first chapter never comes: its navigator is still loading when it is replaced,
    // and tearing it down takes the longest time the reader allows.
    let asked = false;
    await s.page.route('**/slot/ch1.xhtml', () => { asked = true; });
    await s.page.click('.lib-card[data-file="plain.epub"] .lib-open');
    await waitFor(() => asked, PATIENCE, 'the first chapter asked for');
    // The second open starts tearing the stuck navigator down (and waits); the third comes meanwhile.
    await s.page.evaluate(() => {
      document.querySelector('.lib-card[data-file="deep.epub"] .lib-open').click();
      document.querySelector('.lib-card[data-file="hebrew.epub"] .lib-open').click();
    });
    await waitStatus(s.page, '완료');
    // Both older opens end as overtaken, the first once its navigator is torn down (the longest wait
    // the reader allows); only then may they have touched the newest book.
    await waitFor(() => s.log.filter((l) => l.startsWith('info: book load overtaken')).length >= 2, PATIENCE, 'the older opens ended');
    assert.equal(await s.page.locator('#book-title').textContent(), 'ספר בדיקה');
    assert.match(await shownText(s.page), /Chapter 1/);
    assert.equal(await s.page.locator('#status').textContent(), '완료');
    await s.close();
  });

  it('a fixed-layout book replaced while its next pages load leaves no work behind', async () => {
    const s = await librarySession(['fixed', 'plain'], { delay: 5 });
    await s.page.click('.lib-card[data-file="fixed.epub"] .lib-open');
    await waitStatus(s.page, '완료');
    await waitFrame(s.page);
    await s.page.keyboard.press('PageDown');
    await s.page.evaluate(() => document.querySelector('.lib-card[data-file="plain.epub"] .lib-open').click());
    await waitStatus(s.page, '완료');
    await quietFor(1500, 'a request or a failure of the replaced book\'s frames');
    assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
    assert.deepEqual(s.notFound, []);
    assert.deepEqual(s.log.filter((l) => /^pageerror|Cannot read properties/.test(l)), []);
    await s.close();
  });

  for (const [what, failing, text] of [
    ['an empty book', 'empty', '로딩 실패 : 책에 읽을 본문이 없습니다.'],
    ['a book the navigator cannot show', 'unsupported', '로딩 실패 : 이 책의 본문 형식은 지원하지 않습니다.'],
    ['a corrupt PDF', 'corrupt', '로딩 실패 : 알 수 없는 오류입니다.'],
  ]) {
    it(`a failed open of ${what} leaves the library, the toolbar and the shown book as they were`, async () => {
      const s = await librarySession(['plain', failing]);
      await s.page.click('.lib-card[data-file="plain.epub"] .lib-open');
      await waitStatus(s.page, '완료');
      await turnBy(s, 'PageDown');
      const now = async () => ({ place: await place(s.page), text: await shownText(s.page) });
      // The place once the turn has come to rest (the reader logs the turn once the navigator moved).
      const before = await now();
      await s.page.click('#library-btn');
      await s.page.waitForSelector('.lib-card--current[data-file="plain.epub"]');

      await s.page.click(`.lib-card[data-file="${failing}.epub"] .lib-open`);
      await waitStatus(s.page, text);
      await s.page.waitForSelector('.lib-card--current[data-file="plain.epub"]', { timeout: PATIENCE });
      assert.equal(await s.page.locator('#library').isVisible(), true, 'the library is still shown');
      assert.equal(await s.page.locator(`.lib-card[data-file="${failing}.epub"] .lib-del`).isDisabled(), false, 'the failed book can be deleted');
      assert.equal(await s.page.locator('.lib-badge').count(), 1);
      await s.page.click('#library-close');
      await s.page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')].some((f) => f.contentDocument?.body), null, { timeout: PATIENCE });
      await waitFor(async () => JSON.stringify(await now()) === JSON.stringify(before), PATIENCE, 'the book back at its place').catch(() => {});
      assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
      assert.equal(await s.page.evaluate(() => document.body.className), '', 'no tools of another kind of book');
      assert.equal(await s.page.locator('#status').textContent(), text);
      assert.deepEqual(await now(), before, 'the same page of the same book');
      await s.close();
    });
  }
  it('a book that fails with no book to go back to leaves the slot and can be deleted', async () => {
    const s = await librarySession(['plain', 'unsupported']);
    await s.page.click('.lib-card[data-file="unsupported.epub"] .lib-open');
    await waitStatus(s.page, '로딩 실패 : 이 책의 본문 형식은 지원하지 않습니다.');
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'close_book'), null, { timeout: PATIENCE });
    assert.equal(await (await s.page.request.get(`${h.url}/slot-current/`)).text(), '', 'the slot holds no book');
    await s.page.waitForSelector('.lib-card[data-file="unsupported.epub"]');
    await s.page.waitForFunction(() => !document.querySelector('.lib-badge'), null, { timeout: PATIENCE });
    assert.equal(await s.page.locator('.lib-card[data-file="unsupported.epub"] .lib-del').isDisabled(), false);
    await s.close();
  });
});

describe('page box', () => {
  for (const [book, last] of [['pages1228', '1228'], ['pages12345', '12345']]) {
    it(`shows page ${last} whole at every window width`, async () => {
      const s = await h.session({ viewport: { width: 1280, height: 700 } });
      await s.page.goto(`${h.url}/index.html?manifest=/books/${book}/manifest.json`);
      await s.page.waitForFunction((t) => document.getElementById('page-total').textContent === `/ ${t}`, last, { timeout: PATIENCE });
      await s.page.fill('#page-input', last);
      await s.page.press('#page-input', 'Enter');
      await s.page.waitForFunction((t) => document.getElementById('page-input').value === t, last, { timeout: PATIENCE });
      for (const width of [320, 480, 800, 1023, 1024, 1280]) {
        await s.page.setViewportSize({ width, height: 700 });
        // Measured in the first frame drawn at the new width.
        await s.page.waitForFunction((w) => innerWidth === w, width, { timeout: PATIENCE });
        await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        const fit = await s.page.evaluate(() => {
          const input = document.getElementById('page-input');
          const bar = document.getElementById('toolbar').getBoundingClientRect();
          const total = document.getElementById('page-total').getBoundingClientRect();
          return { digits: input.scrollWidth <= input.clientWidth, total: total.right <= bar.right && total.width > 0 };
        });
        assert.deepEqual(fit, { digits: true, total: true }, `at ${width} px`);
      }
      await s.close();
    });
  }
});

/** WCAG contrast ratio of two CSS colours given as rgb()/rgba() texts. */
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => v / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('themes of the book', () => {
  for (const theme of ['light', 'sepia', 'dark']) {
    it(`links, visited links and the selection are readable in the ${theme} theme`, async () => {
      const s = await h.session({ storage: { 'view-prefs': JSON.stringify({ theme }) } });
      await openBook(h, s.page, 'deep');
      const c = await s.page.evaluate(() => {
        const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => getComputedStyle(x).visibility !== 'hidden');
        const doc = f.contentDocument;
        const win = f.contentWindow;
        const link = doc.getElementById('inner');
        const range = doc.createRange();
        range.selectNodeContents(link.parentElement);
        win.getSelection().removeAllRanges();
        win.getSelection().addRange(range);
        const paper = [doc.body, doc.documentElement].map((e) => win.getComputedStyle(e).backgroundColor)
          .find((bg) => !/rgba\(0, 0, 0, 0\)|transparent/.test(bg)) ?? 'rgb(255, 255, 255)';
        const selection = win.getComputedStyle(link, '::selection');
        const root = doc.documentElement.style;
        return {
          paper,
          link: win.getComputedStyle(link).color,
          visited: root.getPropertyValue('--USER__visitedColor').trim() || win.getComputedStyle(link).color,
          selText: selection.color,
          selBack: selection.backgroundColor,
        };
      });
      const visited = /^#/.test(c.visited)
        ? `rgb(${c.visited.slice(1).match(/../g).map((x) => parseInt(x, 16)).join(', ')})` : c.visited;
      assert.ok(contrast(c.link, c.paper) >= 4.5, `link ${c.link} on ${c.paper}`);
      assert.ok(contrast(visited, c.paper) >= 4.5, `visited ${visited} on ${c.paper}`);
      const selBack = /rgba\(0, 0, 0, 0\)/.test(c.selBack) ? c.paper : c.selBack;
      assert.ok(contrast(c.selText, selBack) >= 4.5, `selection ${c.selText} on ${selBack}`);
      await s.page.screenshot({ path: path.join(artifacts, `book-links-${theme}.png`) });
      await s.close();
    });
  }
});
