// End-to-end checks of the built page in a plain browser (Debian's Chromium), with fixture books served
// like the program serves them and, where the program's side matters, a fake shell bridge.
// The same scenarios against the real program come with the shell: start it headless through
// VORTAVIEWER_WEBVIEW_ARGS and point `target` below at its page instead of the loopback server.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from './server.js';
import { generatedBooks, corpusBooks } from './books.js';
import { launch, openPage, pagesCounted } from './browser.js';
import { fakeBridge } from './fake-bridge.js';
import { corpusDir, artifacts, distDir } from './paths.js';
import { waitFor, logLine, quietFor, PATIENCE } from './waits.js';
import { turnBy } from './harness.js';


let target;
let chrome;

before(async () => {
  assert.ok(fs.existsSync(path.join(distDir, 'index.html')), 'viewer/dist is missing: run npm run build');
  fs.mkdirSync(artifacts, { recursive: true });
  target = await startServer({ distDir, books: { ...generatedBooks(), ...corpusBooks(corpusDir) } });
  chrome = await launch();
});

after(async () => {
  await chrome?.close();
  await target?.close();
});

/** A fresh context and page; `bridge` installs the fake shell with that answer table. */
async function session({ bridge, viewport } = {}) {
  const context = await chrome.newContext(viewport ? { viewport } : {});
  const opened = await openPage(context, bridge ? { initScript: fakeBridge, initArg: bridge } : {});
  return { ...opened, context, close: () => context.close() };
}

const status = (page) => page.locator('#status').textContent();

async function waitStatus(page, text, timeout = PATIENCE) {
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout });
}

async function openBook(page, name, extra = '') {
  await page.goto(`${target.url}/index.html?manifest=/books/${name}/manifest.json${extra}`);
  await waitStatus(page, '완료');
  await page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
    .some((f) => f.style.visibility !== 'hidden' && f.style.display !== 'none' && f.contentDocument?.body), null, { timeout: PATIENCE });
  // Page numbers are measured in the background; start once they are known.
  await pagesCounted(page);
}

/** The shown navigator frames: their count, the column count Readium CSS was given, and the text. */
function frames(page) {
  return page.evaluate(() => {
    const host = document.getElementById('nav-host').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#nav-host iframe')].filter((f) => {
      const r = f.getBoundingClientRect();
      return r.width > 0 && r.right > host.left + 1 && r.left < host.right - 1
        && getComputedStyle(f).visibility !== 'hidden' && f.style.display !== 'none';
    });
    const first = shown[0];
    const root = first?.contentDocument?.documentElement;
    return {
      count: shown.length,
      lefts: shown.map((f) => Math.round(f.getBoundingClientRect().left)),
      colCount: root?.style.getPropertyValue('--USER__colCount') || '',
      background: root?.style.getPropertyValue('--USER__backgroundColor') || '',
      text: first?.contentDocument?.body?.textContent || '',
      scrollLeft: (first?.contentDocument?.scrollingElement || root)?.scrollLeft ?? 0,
    };
  });
}

const pageNumber = (page) => page.locator('#page-input').inputValue();

async function turnAndWait(page, action) {
  const before = await pageNumber(page);
  await action();
  await page.waitForFunction((b) => document.getElementById('page-input').value !== b, before, { timeout: PATIENCE });
  return pageNumber(page);
}

describe('start-up', () => {
  it('shows neither library nor open button in a plain browser; debug keeps the button', async () => {
    const s = await session();
    // (the page's start-up runs in its module, before the load that goto waits for)
    await s.page.goto(`${target.url}/index.html`);
    assert.equal(await s.page.locator('#library').isHidden(), true);
    assert.equal(await s.page.locator('#library-btn').isHidden(), true);
    assert.equal(await s.page.locator('#open-btn').isHidden(), true);
    assert.equal(await s.page.locator('#wipe-data-btn').isHidden(), true);
    await s.page.goto(`${target.url}/index.html?debug`);
    assert.equal(await s.page.locator('#open-btn').isHidden(), false);
    await s.page.click('#view-btn');
    await s.page.click('#about-btn');
    await s.page.waitForFunction(() => document.getElementById('about-version').textContent !== '');
    assert.equal(await s.page.locator('#about-app').textContent(), 'vortaviewer');
    assert.equal(await s.page.locator('#about-version').textContent(), '개발용 브라우저 모드입니다.');
    await s.page.click('details[data-src="/brand/LICENSE.txt"] summary');
    await s.page.waitForFunction(() => document.querySelector('details[data-src="/brand/LICENSE.txt"] .about-text').textContent.startsWith('vortaviewer 사용권 계약'));
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('with a fake shell: the pending open error is shown over the library', async () => {
    const s = await session({
      bridge: {
        take_open_error: { detail: 'x', userMessage: '로딩 실패 : 링크가 잘못되었습니다.' },
        library_list: [],
      },
    });
    await s.page.goto(`${target.url}/index.html`);
    await waitStatus(s.page, '로딩 실패 : 링크가 잘못되었습니다.');
    assert.equal(await s.page.locator('#library').isVisible(), true);
    assert.equal(await s.page.locator('#library-empty').textContent(),
      '받아 둔 책이 없습니다. 서재 페이지나 포털에서 책 제목을 누르면 여기에 쌓입니다.');
    // (the read-aloud panel's voice list is asked for beside the start-up, in no order with it)
    const cmds = await s.page.evaluate(() => window.__vvCalls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && !c.startsWith('tts_')));
    assert.deepEqual(cmds.slice(0, 3), ['initial_page', 'initial_deep_link', 'take_open_error']);
    await s.close();
  });

  it('with a fake shell: a manifest link given at start opens that book and no library', async () => {
    const s = await session({ bridge: { initial_deep_link: `${target.url}/books/plain/manifest.json#2` } });
    await s.page.goto(`${target.url}/index.html`);
    await waitStatus(s.page, '완료');
    assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
    assert.equal(await s.page.locator('#library').isHidden(), true);
    await s.close();
  });

  it('with a fake shell: a refused page link and progress events', async () => {
    const s = await session({ bridge: { library_list: [] } });
    await s.page.goto(`${target.url}/index.html`);
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'take_open_error'));
    await s.page.evaluate(() => window.__vvEmit('open-page', 'file:///etc/passwd'));
    assert.equal(await status(s.page), '링크 주소가 올바르지 않습니다.');
    await s.page.evaluate(() => window.__vvEmit('open-progress', { phase: 'download', done: 0, total: null }));
    assert.equal(await status(s.page), '다운로드 중');
    assert.equal(await s.page.locator('#open-progress').getAttribute('class'), 'open-progress indeterminate');
    await s.page.evaluate(() => window.__vvEmit('open-progress', { phase: 'download', done: 50, total: 100 }));
    assert.equal(await s.page.locator('#open-progress').getAttribute('aria-valuenow'), '50');
    await s.close();
  });
});

describe('opening books', () => {
  for (const sha of ['c0ffee', null]) {
    it(`with a fake shell: a remote book marked local-openable is downloaded (sha ${sha})`, async () => {
      const s = await session({ bridge: { library_list: [], open_epub_url: '/books/plain/' } });
      const remote = target.url.replace('127.0.0.1', 'localhost');
      const manifest = `${remote}/remote/plain/manifest.json${sha ? `?sha=${sha}` : ''}`;
      await s.page.goto(`${target.url}/index.html?manifest=${encodeURIComponent(manifest)}`);
      await waitStatus(s.page, '완료');
      const call = await s.page.evaluate(() => window.__vvCalls.find((c) => c.cmd === 'open_epub_url'));
      assert.deepEqual(call.args, { url: `${remote}/remote/plain/file`, sha });
      assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
      await s.close();
    });
  }

  it('with a fake shell: a link already loading is not loaded twice', async () => {
    const s = await session({ bridge: { library_list: [] } });
    await s.page.goto(`${target.url}/index.html`);
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'take_open_error'));
    const link = `${target.url}/books/plain/manifest.json`;
    await s.page.evaluate((u) => { window.__vvEmit('open-manifest', u); window.__vvEmit('open-manifest', u); }, link);
    await waitStatus(s.page, '완료');
    assert.ok(s.log.includes(`info: book open already pending: ${link}`));
    assert.ok(s.log.includes(`info: book opened: ${link}`));
    await s.close();
  });

  it('with a fake shell: a link overtaken by another open neither reports success nor applies its anchor', async () => {
    const s = await session({ bridge: { library_list: [], pick_publication: 'x.epub', open_epub: '/books/plain/' } });
    // The link's manifest is held until the newer open has shown its book.
    let release;
    const held = new Promise((r) => { release = r; });
    await s.page.route('**/books/broken/manifest.json', async (route) => {
      await held;
      await route.continue();
    });
    await s.page.goto(`${target.url}/index.html?debug`);
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'take_open_error'));
    const link = `${target.url}/books/broken/manifest.json`;
    await s.page.evaluate((u) => window.__vvEmit('open-manifest', `${u}#3`), link);
    await s.page.evaluate(() => document.getElementById('open-btn').click());
    await waitStatus(s.page, '완료');
    assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
    // The overtaken link's manifest comes now; its load then ends as superseded.
    release();
    await logLine(s.log, /^info: book open superseded: /).catch(() => {});
    assert.ok(s.log.includes(`info: book open superseded: ${link}`), s.log.join('\n'));
    assert.ok(!s.log.includes(`info: book opened: ${link}`));
    await s.close();
  });

  for (const [name, url, text] of [
    ['404', '/status/404', '로딩 실패 : 이 책 파일은 열 수 없습니다. 자세한 내용은 사용 가이드를 참조해 주세요.'],
    ['500', '/status/500', '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'],
    ['not JSON', '/notjson/manifest.json', '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'],
    ['empty reading order', '/books/empty/manifest.json', '로딩 실패 : 책에 읽을 본문이 없습니다.'],
    ['JSON null', '/nullmanifest/manifest.json', '로딩 실패 : 책에 읽을 본문이 없습니다.'],
  ]) {
    it(`a manifest that fails (${name}) shows its text`, async () => {
      const s = await session();
      await s.page.goto(`${target.url}/index.html?manifest=${encodeURIComponent(url)}`);
      await waitStatus(s.page, text);
      assert.equal(await s.page.locator('#status').getAttribute('class'), 'status fail');
      assert.equal(await s.page.locator('#status strong').textContent(), '로딩 실패');
      assert.equal(await s.page.locator('#open-progress').isHidden(), true);
      await s.close();
    });
  }

  it('a manifest parameter that is no URL fails like an open and the start-up carries on', async () => {
    const s = await session();
    await s.page.goto(`${target.url}/index.html?manifest=${encodeURIComponent('http://[')}`);
    await waitStatus(s.page, '로딩 실패 : 알 수 없는 오류입니다.');
    assert.equal(await s.page.locator('#open-btn').isHidden(), true);
    await s.close();
  });

  it('opens a book with its title, page box and a finished progress bar, without CSP violations', async () => {
    const s = await session();
    await openBook(s.page, 'children');
    assert.match(await s.page.locator('#book-title').textContent(), /Children/i);
    assert.equal(await pageNumber(s.page), '1');
    assert.match(await s.page.locator('#page-total').textContent(), /^\/ \d+$/);
    // The finished bar stays full a moment before it goes.
    await s.page.waitForFunction(() => document.getElementById('open-progress').hidden, null, { timeout: PATIENCE }).catch(() => {});
    assert.equal(await s.page.locator('#open-progress').isHidden(), true);
    assert.ok(s.log.includes('info: navigator loaded'));
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('shows an empty chapter as an empty page and a malformed one through the HTML parser', async () => {
    const s = await session();
    await openBook(s.page, 'broken');
    assert.equal((await frames(s.page)).text.trim(), '');
    await turnAndWait(s.page, () => s.page.click('#next-btn'));
    await s.page.waitForFunction(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden');
      return f?.contentDocument?.body?.textContent.includes('Malformed but readable');
    }, null, { timeout: PATIENCE });
    assert.ok(s.log.some((l) => l === 'warning: 잘못 짜인 XHTML 이라 HTML 파서로 다시 읽는다: bad.xhtml'));
    assert.deepEqual(s.violations, []);
    await s.close();
  });
});

describe('layout', () => {
  it('shows two columns from 1024 px and one below, marking the view button', async () => {
    const s = await session({ viewport: { width: 1024, height: 700 } });
    await openBook(s.page, 'plain');
    assert.equal((await frames(s.page)).colCount, '2');
    assert.equal(await s.page.locator('.vs-opt[data-view="2col"]').getAttribute('class'), 'vs-opt active');
    await s.page.setViewportSize({ width: 1023, height: 700 });
    await s.page.waitForFunction(() => document.querySelector('#nav-host iframe').contentDocument.documentElement
      .style.getPropertyValue('--USER__colCount') === '1', null, { timeout: PATIENCE });
    await s.page.waitForFunction(() => document.querySelector('.vs-opt[data-view="1col"]').classList.contains('active'));
    assert.equal(await s.page.locator('#more-btn').isVisible(), true);
    assert.equal(await s.page.locator('#book-title').isHidden(), true);
    // (the notice follows the window's resize event)
    await s.page.setViewportSize({ width: 319, height: 700 });
    await s.page.waitForFunction(() => !document.getElementById('too-narrow').hidden, null, { timeout: PATIENCE }).catch(() => {});
    assert.equal(await s.page.locator('#too-narrow').isVisible(), true);
    await s.page.setViewportSize({ width: 320, height: 700 });
    await s.page.waitForFunction(() => document.getElementById('too-narrow').hidden, null, { timeout: PATIENCE }).catch(() => {});
    assert.equal(await s.page.locator('#too-narrow').isHidden(), true);
    await s.close();
  });

  it('applies themes to the page and the book, and keeps preferences over a reload', async () => {
    const s = await session();
    await openBook(s.page, 'plain');
    for (const theme of ['light', 'sepia', 'dark']) {
      await s.page.click('#view-btn');
      await s.page.click(`.vs-opt[data-theme="${theme}"]`);
      await s.page.waitForFunction((t) => document.documentElement.getAttribute('data-ui-theme') === t, theme, { timeout: PATIENCE }).catch(() => {});
      assert.equal(await s.page.evaluate(() => document.documentElement.getAttribute('data-ui-theme')), theme);
      await s.page.keyboard.press('Escape');
      await s.page.mouse.click(640, 780);
      await s.page.screenshot({ path: path.join(artifacts, `reader-${theme}.png`) });
    }
    assert.equal((await frames(s.page)).background.toLowerCase(), '#121212');
    await s.page.click('#view-btn');
    await s.page.click('#font-inc-btn');
    await s.page.waitForFunction(() => document.getElementById('font-size-label').textContent === '110%');
    await s.page.selectOption('#font-family-sel', 'Batang, serif');
    await s.page.selectOption('#line-height-sel', '2');
    await s.page.selectOption('#font-family-sel', '');
    const expected = { theme: 'dark', fontSize: 1.1, lineHeight: 2 };
    const prefs = () => s.page.evaluate(() => JSON.parse(localStorage.getItem('view-prefs')));
    await waitFor(async () => JSON.stringify(await prefs()) === JSON.stringify(expected), PATIENCE, 'the stored preferences').catch(() => {});
    assert.deepEqual(await prefs(), expected);

    await openBook(s.page, 'plain');
    assert.equal(await s.page.evaluate(() => document.documentElement.getAttribute('data-ui-theme')), 'dark');
    assert.equal(await s.page.locator('#font-size-label').textContent(), '110%');
    assert.equal(await s.page.locator('#line-height-sel').inputValue(), '2');
    assert.equal(await s.page.locator('#font-family-sel').inputValue(), '');
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('reads a right-to-left book with mirrored buttons and keys', async () => {
    const s = await session();
    await openBook(s.page, 'arabic');
    assert.equal(await s.page.evaluate(() => document.documentElement.getAttribute('data-readdir')), 'rtl');
    assert.equal(await s.page.locator('#prev-btn').getAttribute('title'), '다음 페이지');
    assert.equal(await s.page.locator('#last-btn').getAttribute('aria-label'), '처음으로');
    const f = await frames(s.page);
    assert.ok(f.lefts.length >= 1);
    const after = await turnAndWait(s.page, () => s.page.keyboard.press('ArrowLeft'));
    assert.ok(Number(after) > 1, `ArrowLeft should turn forward, page is ${after}`);
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('reads a vertical book sideways with the view options locked', async () => {
    const s = await session();
    await openBook(s.page, 'vertical');
    for (const view of ['2col', '1col', 'scroll']) {
      const b = s.page.locator(`.vs-opt[data-view="${view}"]`);
      assert.equal(await b.isDisabled(), true);
      assert.equal(await b.getAttribute('title'), '세로쓰기 책은 보기 방식을 바꿀 수 없습니다.');
    }
    const root = await s.page.evaluate(() => document.querySelector('#nav-host iframe').contentDocument.documentElement.getAttribute('style'));
    assert.match(root, /readium-noVerticalPagination-on/);
    // The first chapter is short; turn forward until a chapter scrolls sideways.
    let moved = false;
    for (let i = 0; i < 6 && !moved; i++) {
      await turnBy(s, 'ArrowLeft');
      moved = Math.abs((await frames(s.page)).scrollLeft) > 0;
    }
    assert.ok(moved, 'a vertical chapter should scroll sideways');
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('starts fixed-layout spreads on the chosen side', async () => {
    const s = await session();
    await openBook(s.page, 'fixed');
    assert.equal(await s.page.locator('#spread-row').isVisible(), false);
    await s.page.click('#view-btn');
    assert.equal(await s.page.locator('#spread-row').isVisible(), true);
    assert.equal(await s.page.locator('.vs-opt[data-view="scroll"]').getAttribute('title'), '고정 레이아웃 책은 스크롤로 볼 수 없습니다.');
    assert.equal((await frames(s.page)).count, 1, 'the first page stands alone by default');
    await s.page.click('.vs-opt[data-spread-start="left"]');
    // The choice reopens the book in place a moment later; it is done once a new navigator shows pages.
    await waitFor(async () => (await frames(s.page)).count === 2, PATIENCE, 'two pages side by side').catch(() => {});
    await waitStatus(s.page, '완료');
    const f = await frames(s.page);
    assert.equal(f.count, 2, 'pages 1 and 2 pair up');
    const stored = await s.page.evaluate(() => Object.entries(localStorage).filter(([k]) => k.startsWith('spread-start:')));
    assert.equal(stored.length, 1);
    assert.equal(stored[0][1], 'left');
    assert.deepEqual(s.violations, []);
    await s.close();
  });
});

describe('page turning', () => {
  it('turns by buttons, keys and taps, but not by arrow keys in a field', async () => {
    const s = await session();
    await openBook(s.page, 'plain');
    const n = async () => Number(await pageNumber(s.page));
    const p1 = Number(await turnAndWait(s.page, () => s.page.click('#next-btn')));
    assert.ok(p1 > 1);
    const p2 = Number(await turnAndWait(s.page, () => s.page.keyboard.press('ArrowRight')));
    assert.ok(p2 > p1);
    const p3 = Number(await turnAndWait(s.page, () => s.page.keyboard.press('ArrowLeft')));
    assert.ok(p3 < p2);

    await s.page.fill('#search-input', 'abc');
    await s.page.focus('#search-input');
    await s.page.keyboard.press('ArrowLeft');
    await s.page.keyboard.press('ArrowLeft');
    await quietFor(800, 'a turn by arrow keys in a field');
    assert.equal(await n(), p3, 'arrow keys in a field do not turn');
    assert.equal(await s.page.evaluate(() => document.getElementById('search-input').selectionStart), 1);

    await s.page.locator('#search-input').blur();
    const p4 = Number(await turnAndWait(s.page, () => s.page.mouse.click(1240, 400)));
    assert.ok(p4 > p3, 'a tap on the right quarter turns forward');
    const p5 = Number(await turnAndWait(s.page, () => s.page.mouse.click(40, 400)));
    assert.ok(p5 < p4, 'a tap on the left quarter turns back');
    await s.page.mouse.click(640, 400);
    await quietFor(800, 'a turn by a tap in the middle');
    assert.equal(await n(), p5, 'a tap in the middle does not turn');
    assert.ok(s.log.includes('info: 넘김(next) 됨'));
    assert.deepEqual(s.violations, []);
    await s.close();
  });
});

describe('library', () => {
  const entries = (base) => [
    { file: 'b.epub', kind: 'plain', title: '나무 이야기', author: '김작가', identifier: 'id-b', cover: null, size: 2_500_000, openedAt: 100, readable: true, current: false },
    { file: 'a.epub', kind: 'plain', title: '가방', author: null, identifier: 'id-a', cover: `${base}/brand/vorta.png`, size: 40_000, openedAt: 300, readable: true, current: true },
    { file: 'c.epub', kind: 'plain', title: 'Zebra <b>bold</b>', author: 'Someone', identifier: 'id-c', cover: null, size: 5000, openedAt: 200, readable: false, current: false },
  ];

  it('lists cards with badge and sort, keeps the order, removes with confirmation, opens a book', async () => {
    const s = await session({
      bridge: {
        library_list: entries(''),
        'plugin:dialog|message': true,
        library_open: '/books/plain/',
        'plugin:app|name': 'vortaviewer',
        'plugin:app|version': '0.1.0',
      },
    });
    await s.page.goto(`${target.url}/index.html`);
    await s.page.waitForSelector('#library:not([hidden])');
    const titles = () => s.page.locator('.lib-title').allTextContents();
    assert.deepEqual(await titles(), ['가방', 'Zebra <b>bold</b>', '나무 이야기']);
    assert.equal(await s.page.locator('.lib-card--current .lib-badge').textContent(), '읽는 중');
    assert.equal(await s.page.locator('.lib-card--dead').count(), 1);
    assert.equal(await s.page.locator('.lib-card[data-file="b.epub"] .lib-sub').textContent(), '김작가 · 2.4 MB');
    for (const theme of ['light', 'sepia', 'dark']) {
      await s.page.evaluate((t) => document.documentElement.setAttribute('data-ui-theme', t), theme);
      await s.page.screenshot({ path: path.join(artifacts, `library-${theme}.png`) });
    }
    await s.page.evaluate(() => document.documentElement.setAttribute('data-ui-theme', 'light'));

    await s.page.click('#library-sort [data-sort="title"]');
    assert.deepEqual(await titles(), ['가방', '나무 이야기', 'Zebra <b>bold</b>']);
    await s.page.fill('#library-search', '  김작가 ');
    assert.deepEqual(await titles(), ['나무 이야기']);
    await s.page.fill('#library-search', 'nothing');
    assert.equal(await s.page.locator('#library-empty').textContent(), '검색 결과가 없습니다.');
    await s.page.fill('#library-search', '');

    await s.page.reload();
    await s.page.waitForSelector('#library:not([hidden])');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('library:sort')), 'title');
    assert.deepEqual(await titles(), ['가방', '나무 이야기', 'Zebra <b>bold</b>']);

    await s.page.evaluate(() => {
      for (const k of ['resume:id-b', 'scraps:id-b', 'screens:id-b:00', 'spread-start:id-b']) localStorage.setItem(k, '1');
    });
    await s.page.hover('.lib-card[data-file="b.epub"]');
    await s.page.click('.lib-card[data-file="b.epub"] .lib-del');
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'library_remove'));
    const dialog = await s.page.evaluate(() => window.__vvCalls.find((c) => c.cmd === 'plugin:dialog|message').args);
    assert.equal(dialog.message, "'나무 이야기'을(를) 이 기기에서 지울까요? 읽던 위치, 스크랩, 하이라이트도 함께 지워집니다.");
    assert.equal(dialog.title, '책 삭제');
    // The book's stored state goes once the program has removed it.
    const kept = () => s.page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('id-b')));
    await waitFor(async () => (await kept()).length === 1, PATIENCE, 'the removed book\'s state gone').catch(() => {});
    assert.deepEqual(await kept(), ['spread-start:id-b']);

    await s.page.click('.lib-card[data-file="c.epub"] .lib-open');
    assert.equal(await status(s.page), '로딩 실패 : 이 책 파일을 읽을 수 없습니다. 지우고 다시 받아 주세요.');

    await s.page.click('#lib-logo-btn');
    await s.page.waitForFunction(() => document.getElementById('about-copyright').textContent !== '');
    assert.equal(await s.page.locator('#about-version').textContent(), '버전 0.1.0');
    assert.equal(await s.page.locator('#about-copyright').textContent(), '© 2026 vortaviewer 개발팀');
    await s.page.click('#about-close');

    await s.page.click('.lib-card[data-file="a.epub"] .lib-open');
    await waitStatus(s.page, '완료');
    assert.equal(await s.page.locator('#library').isHidden(), true);
    assert.equal(await s.page.locator('#book-title').textContent(), '시험용 책');
    assert.deepEqual(s.violations, []);
    await s.close();
  });
});
