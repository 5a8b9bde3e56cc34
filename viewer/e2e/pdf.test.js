// End-to-end checks of the PDF viewer in the built page (plain browser, and with a fake shell where
// annotations are stored): loading whole or by ranges, views, themes, zoom, turning, the outline and
// search interfaces, the shipped character maps and decoders, failures, and annotations.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from './server.js';
import { pdfBooks } from './pdf-books.js';
import { launch, openPage } from './browser.js';
import { fakeBridge } from './fake-bridge.js';
import { corpusDir, artifacts, distDir } from './paths.js';
import { waitFor, logLine, quietFor, PATIENCE } from './waits.js';

const MiB = 1024 * 1024;

let target;
let chrome;
let fixtures;

before(async () => {
  assert.ok(fs.existsSync(path.join(distDir, 'index.html')), 'viewer/dist is missing: run npm run build');
  fs.mkdirSync(artifacts, { recursive: true });
  fixtures = pdfBooks(corpusDir);
  target = await startServer({ distDir, books: fixtures.books });
  chrome = await launch();
});

after(async () => {
  await chrome?.close();
  await target?.close();
  if (fixtures) fs.rmSync(fixtures.tmp, { recursive: true, force: true });
});

async function session({ bridge } = {}) {
  const context = await chrome.newContext();
  const opened = await openPage(context, bridge ? { initScript: fakeBridge, initArg: bridge } : {});
  const requests = [];
  opened.page.on('request', (r) => requests.push(r.url()));
  return { ...opened, context, requests, close: () => context.close() };
}

const statusOf = (page) => page.locator('#status').textContent();
const pageNumber = (page) => page.locator('#page-input').inputValue();

/** Waits until every page in view has been drawn (pdf.js marks a page it has begun, and one it is drawing). */
function pagesDrawn(page) {
  return page.waitForFunction(() => {
    const host = document.querySelector('.pdf-viewer')?.getBoundingClientRect();
    const inView = [...document.querySelectorAll('.pdf-viewer .page')].filter((p) => {
      const r = p.getBoundingClientRect();
      return r.bottom > host.top && r.top < host.bottom && r.right > host.left && r.left < host.right;
    });
    return inView.length > 0 && inView.every((p) => p.hasAttribute('data-loaded') && !p.classList.contains('loadingIcon'));
  }, null, { timeout: PATIENCE });
}

/** Opens a PDF book of the fixtures and waits for its first page to be drawn. */
async function openPdf(page, name) {
  fixtures.books[name].log.length = 0;
  await page.goto(`${target.url}/index.html?manifest=/books/${name}/manifest.json`);
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  await page.waitForSelector('.pdf-viewer .page canvas', { timeout: PATIENCE });
  await page.waitForFunction(() => document.querySelector('.pdf-viewer .textLayer'), null, { timeout: PATIENCE });
  await pagesDrawn(page);
}

async function failedOpen(page, name) {
  await page.goto(`${target.url}/index.html?manifest=/books/${name}/manifest.json`);
  await page.waitForFunction(() => document.getElementById('status').classList.contains('fail'), null, { timeout: PATIENCE });
}

const textLayer = (page) => page.evaluate(() => [...document.querySelectorAll('.pdf-viewer .textLayer')].map((t) => t.textContent).join(' '));

describe('PDF loading', () => {
  it('a file under 64 MiB comes in one request after the probe; a server without ranges still shows it', async () => {
    const s = await session();
    await openPdf(s.page, 'ten');
    assert.deepEqual(fixtures.books.ten.log.map((r) => r.range), ['bytes=0-0', null]);
    assert.equal(await s.page.locator('#page-total').textContent(), '/ 14');
    await openPdf(s.page, 'norange');
    assert.equal(await s.page.locator('#page-total').textContent(), '/ 3');
    assert.ok(s.requests.some((u) => u.endsWith('/assets/pdf.worker.min-BmVo14Nb.mjs')), 'worker under its fixed name');
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('a file over 100 MiB is read only in the ranges page 1 needs', async () => {
    const s = await session();
    await openPdf(s.page, 'large');
    const log = fixtures.books.large.log;
    assert.ok(log.every((r) => r.range), 'every request asks for a range');
    const fetched = log.reduce((n, r) => n + r.bytes, 0);
    assert.ok(log.length <= 8, `${log.length} requests`);
    assert.ok(fetched < 8 * MiB, `${fetched} bytes fetched`);
    assert.ok(log.slice(1).every((r) => /^bytes=\d+-\d+$/.test(r.range)));
    await s.close();
  });

  it('draws text in fonts the file does not embed and JPEG 2000 pictures with the shipped data', async () => {
    const s = await session();
    await openPdf(s.page, 'japanese');
    assert.match(await textLayer(s.page), /[\u3040-\u30ff\u4e00-\u9fff]/);
    await s.page.screenshot({ path: path.join(artifacts, 'pdf-japanese.png') });
    await openPdf(s.page, 'korean');
    assert.match(await textLayer(s.page), /한국어/);
    assert.ok(s.requests.some((u) => u.includes('/pdfjs/cmaps/UniKS-UCS2-H.bcmap')));
    await openPdf(s.page, 'jpx');
    const colours = await s.page.evaluate(() => {
      const c = document.querySelector('.pdf-viewer .page canvas');
      const ctx = c.getContext('2d');
      const at = (fx, fy) => Array.from(ctx.getImageData(Math.round(c.width * fx), Math.round(c.height * fy), 1, 1).data.slice(0, 3));
      return [at(0.3, 0.5), at(0.7, 0.5)];
    });
    assert.ok(colours[0][0] > 150 && colours[0][2] < 100, `left ${colours[0]}`);
    assert.ok(colours[1][2] > 150 && colours[1][0] < 100, `right ${colours[1]}`);
    assert.ok(s.requests.some((u) => u.endsWith('/pdfjs/wasm/openjpeg.wasm')));
    assert.ok(!s.requests.some((u) => u.includes('nowasm_fallback')), 'the decoder ran as WebAssembly');
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('a password-protected and a corrupt PDF fail with their texts and leave the reader usable', async () => {
    const s = await session();
    await failedOpen(s.page, 'password');
    assert.equal(await statusOf(s.page), '로딩 실패 : 비밀번호가 걸린 PDF입니다.');
    await failedOpen(s.page, 'corrupt');
    assert.equal(await statusOf(s.page), '로딩 실패 : 알 수 없는 오류입니다.');
    await s.page.waitForFunction(() => document.getElementById('open-progress').hidden);
    assert.equal(await s.page.locator('.pdf-viewer').count(), 0);
    assert.equal(await s.page.evaluate(() => document.body.classList.contains('mode-pdf')), false);
    await openPdf(s.page, 'tracemonkey');
    assert.equal(await s.page.locator('#page-total').textContent(), '/ 14');
    await s.close();
  });
});

describe('PDF reading', () => {
  it('page and scroll view, light and dark, remembered for every PDF', async () => {
    const s = await session();
    await openPdf(s.page, 'tracemonkey');
    const host = s.page.locator('.pdf-viewer');
    assert.equal(await host.evaluate((el) => el.classList.contains('pdf-scroll')), false);
    await s.page.screenshot({ path: path.join(artifacts, 'pdf-page-view.png') });
    await s.page.click('#view-btn');
    await s.page.click('.vs-opt[data-pdf-view="scroll"]');
    await s.page.click('.vs-opt[data-pdf-theme="dark"]');
    await s.page.click('#view-btn');
    assert.equal(await host.evaluate((el) => el.classList.contains('pdf-scroll') && el.classList.contains('pdf-dark')), true);
    assert.equal(await s.page.evaluate(() => document.documentElement.getAttribute('data-ui-theme')), 'dark');
    await s.page.locator('.pdf-viewer').evaluate((el) => { el.scrollTop = 900; });
    await pagesDrawn(s.page);
    await s.page.screenshot({ path: path.join(artifacts, 'pdf-scroll-dark.png') });
    const prefs = await s.page.evaluate(() => JSON.parse(localStorage.getItem('pdf-view-prefs')));
    assert.equal(prefs.view, 'scroll');
    assert.equal(prefs.theme, 'dark');
    await openPdf(s.page, 'pages');
    assert.deepEqual(await s.page.locator('.pdf-viewer').evaluate((el) => [...el.classList].sort()), ['pdf-dark', 'pdf-scroll', 'pdf-viewer']);
    await s.close();
  });

  it('zoom steps, the typed percentage and the fit button', async () => {
    const s = await session();
    await openPdf(s.page, 'pages');
    const zoom = () => s.page.locator('#zoom-input').inputValue();
    assert.equal(await s.page.locator('#zoom-width-btn').getAttribute('aria-pressed'), 'true');
    const start = Number(await zoom());
    await s.page.click('#zoom-inc-btn');
    await s.page.waitForFunction((z) => Number(document.getElementById('zoom-input').value) > z, start);
    const cases = [['150%', '150'], ['20', '150'], ['', '150'], ['30', '30']];
    for (const [typed, shown] of cases) {
      await s.page.fill('#zoom-input', typed);
      await s.page.locator('#zoom-input').press('Enter');
      await s.page.locator('#zoom-input').blur();
      await s.page.waitForFunction((v) => document.getElementById('zoom-input').value === v, shown, { timeout: PATIENCE });
    }
    assert.equal(await s.page.evaluate(() => JSON.parse(localStorage.getItem('pdf-view-prefs')).zoom), 30);
    await s.page.click('#zoom-width-btn');
    await s.page.waitForFunction(() => document.getElementById('zoom-width-btn').getAttribute('aria-pressed') === 'true');
    await s.page.click('#zoom-width-btn');
    await s.page.waitForFunction(() => JSON.parse(localStorage.getItem('pdf-view-prefs')).zoom === 'page-fit');
    await s.close();
  });

  it('keys, buttons and taps turn pages; the page is kept and limited on reopening', async () => {
    const s = await session();
    await s.page.addInitScript(() => { if (!sessionStorage.getItem('seeded')) { localStorage.setItem('pdf:urn:pdf:pages', '999'); sessionStorage.setItem('seeded', '1'); } });
    await openPdf(s.page, 'pages');
    assert.equal(await pageNumber(s.page), '120');
    const turns = [
      ['Home key', () => s.page.keyboard.press('Home'), '1'],
      ['ArrowRight', () => s.page.keyboard.press('ArrowRight'), '2'],
      ['PageDown', () => s.page.keyboard.press('PageDown'), '3'],
      ['next button', () => s.page.click('#next-btn'), '4'],
      ['tap on the left edge', () => s.page.mouse.click(40, 400), '3'],
      ['tap on the right edge', () => s.page.mouse.click(1240, 400), '4'],
      ['page box', async () => { await s.page.fill('#page-input', '50'); await s.page.locator('#page-input').press('Enter'); }, '50'],
      ['End key', () => s.page.keyboard.press('End'), '120'],
    ];
    for (const [what, act, want] of turns) {
      await act();
      await s.page.waitForFunction((w) => document.getElementById('page-input').value === w, want, { timeout: PATIENCE })
        .catch(() => assert.fail(`${what}: expected page ${want}`));
    }
    await s.page.keyboard.press('ArrowLeft');
    await s.page.waitForFunction(() => document.getElementById('page-input').value === '119');
    await openPdf(s.page, 'pages');
    assert.equal(await pageNumber(s.page), '119');
    await s.close();
  });

  it('links of the document open outside the reader', async () => {
    const s = await session();
    await openPdf(s.page, 'pages');
    await s.page.keyboard.press('Home');
    await s.page.waitForSelector('.pdf-viewer .annotationLayer a[href="https://example.com/"]');
    assert.equal(await s.page.locator('.pdf-viewer .annotationLayer a[href="https://example.com/"]').getAttribute('target'), '_blank');
    await s.close();
  });

  it('the outline and the search, as the contents and search panels take them', async () => {
    const s = await session();
    await s.page.goto(`${target.url}/index.html`);
    const chunk = fs.readdirSync(path.join(distDir, 'assets')).find((f) => /^pdf-.*\.js$/.test(f));
    const result = await s.page.evaluate(async ({ chunkUrl, books, patience }) => {
      const m = await import(chunkUrl);
      const out = {};
      for (const name of books) {
        const container = document.createElement('div');
        container.style.cssText = 'position:relative;width:800px;height:600px';
        document.body.append(container);
        const shown = [];
        const viewer = await m.initPdfViewer({
          container, baseUrl: `${location.origin}/books/${name}/manifest.json`,
          manifest: { readingOrder: [{ href: 'publication.pdf', type: 'application/pdf' }] },
          bookId: `outline-test:${name}`, setPage: (p, t) => shown.push([p, t]),
        });
        // The outline comes in once read; the jump is done once the viewer reports its page.
        const until = async (ready) => {
          for (const end = Date.now() + patience; !ready() && Date.now() < end;) await new Promise((r) => requestAnimationFrame(r));
        };
        await until(() => viewer.toc.length);
        const last = (list) => list[list.length - 1];
        const flat = [];
        const walk = (list, depth) => list.forEach((e) => { flat.push([depth, e.title, e.page]); walk(e.children ?? [], depth + 1); });
        walk(viewer.toc, 0);
        viewer.hooks.goto(last(flat)[2]);
        await until(() => last(shown)?.[0] === last(flat)[2]);
        out[name] = {
          flat, shownAfterJump: last(shown),
          literal: await viewer.search(' a.b '), none: await viewer.search('zzz'), blank: await viewer.search('   '),
        };
        viewer.cleanup();
        container.remove();
      }
      return out;
    }, { chunkUrl: `/assets/${chunk}`, books: ['outline', 'pages'], patience: PATIENCE });
    const nested = result.outline;
    assert.ok(nested.flat.some(([depth]) => depth === 1), 'sub-entries are kept');
    assert.deepEqual(nested.shownAfterJump, [nested.flat[nested.flat.length - 1][2], 9]);
    const pages = result.pages;
    assert.deepEqual(pages.flat, [[0, 'First', 1], [0, '(제목 없음)', 5], [0, 'Last', 120]]);
    assert.deepEqual(pages.shownAfterJump, [120, 120]);
    assert.equal(pages.literal.length, 100);
    assert.equal(pages.literal[99].page, 100);
    assert.ok(pages.literal.every((h) => h.snippet.includes('A.B')));
    assert.deepEqual([pages.none, pages.blank], [[], []]);
    await s.close();
  });
});

describe('PDF annotations', () => {
  const annotsCalls = (page) => page.evaluate(() => window.__vvCalls.filter((c) => c.cmd === 'annots_save').map((c) => c.args.json));

  async function drawStroke(page) {
    await page.click('#pdf-annot-tools [data-mode="15"]');
    // The tool shows as chosen once pdf.js has switched its mode.
    await page.waitForSelector('#pdf-annot-tools [data-mode="15"][aria-pressed="true"]', { timeout: PATIENCE });
    const box = await page.locator('.pdf-viewer .page').first().boundingBox();
    await page.mouse.move(box.x + 150, box.y + 200);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + 150 + i * 20, box.y + 200 + i * 8);
    await page.mouse.up();
  }

  it('a stroke is stored after 800 ms as one record, comes back on reopening once, and deleting it stores "[]"', async () => {
    const s = await session({ bridge: { annots_load: null, annots_save: null } });
    await openPdf(s.page, 'pages');
    await s.page.keyboard.press('Home');
    await s.page.waitForFunction(() => document.getElementById('page-input').value === '1');
    await drawStroke(s.page);
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'annots_save'), null, { timeout: PATIENCE });
    const saved = (await annotsCalls(s.page)).at(-1);
    const records = JSON.parse(saved);
    assert.equal(records.length, 1);
    assert.equal(records[0].annotationType, 15);
    assert.equal(records[0].pageIndex, 0);
    assert.equal(records[0].id, undefined);
    await s.page.click('#pdf-annot-tools [data-mode="15"]');
    await s.page.waitForSelector('#pdf-annot-tools [data-mode="15"][aria-pressed="false"]', { timeout: PATIENCE });
    await s.page.screenshot({ path: path.join(artifacts, 'pdf-annotations.png') });

    await s.page.addInitScript((json) => { window.__vvAnswers.annots_load = json; }, saved);
    await openPdf(s.page, 'pages');
    await s.page.waitForSelector('.pdf-viewer .inkEditor', { state: 'attached', timeout: PATIENCE });
    await quietFor(1500, 'the stored stroke shown or stored a second time');
    assert.equal(await s.page.locator('.pdf-viewer .inkEditor').count(), 1);
    for (const json of await annotsCalls(s.page)) assert.equal(JSON.parse(json).length, 1, 'never stored twice');

    await s.page.click('#pdf-annot-tools [data-mode="15"]');
    await s.page.locator('.pdf-viewer .inkEditor').click();
    await s.page.click('#pdf-annot-delete');
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'annots_save' && c.args.json === '[]'), null, { timeout: PATIENCE });
    await s.close();
  });

  it("the PDF's own drawing is not stored, a refused save is reported, and an unreadable store is never overwritten", async () => {
    const s = await session({ bridge: { annots_load: null, annots_save: { reject: '주석 파일이 너무 큽니다(21MB, 상한 20MB). 이미지를 줄여 주세요.' } } });
    await openPdf(s.page, 'ownink');
    await drawStroke(s.page);
    await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'annots_save'), null, { timeout: PATIENCE });
    const records = JSON.parse((await annotsCalls(s.page)).at(-1));
    assert.deepEqual(records.map((r) => r.annotationType), [15]);
    // The page logs the refusal as it shows it; the status line then says so, with the program's reason.
    await logLine(s.log, /^error: annots save 주석 파일이 너무 큽니다/);
    assert.equal(await statusOf(s.page), '주석을 저장하지 못했습니다. 주석 파일이 너무 큽니다(21MB, 상한 20MB). 이미지를 줄여 주세요.');

    await s.page.addInitScript(() => { window.__vvAnswers.annots_load = 'not json'; window.__vvAnswers.annots_save = null; });
    await openPdf(s.page, 'pages');
    await drawStroke(s.page);
    await quietFor(1500, 'a save over a store this page could not read');
    assert.deepEqual(await annotsCalls(s.page), []);
    await s.close();
  });
});
