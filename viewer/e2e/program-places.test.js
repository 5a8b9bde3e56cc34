// Places, search and the continuous view inside the real program, with corpus books read by the native
// side: its table of contents (nested, and with Japanese file names) leads to the right places, a
// bookmark and the resume question survive reopening, and a search of moby-dick steps through its hits.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startProgram, programPath, corpusDir, openProgramBook } from './program.js';
import { artifacts } from './paths.js';
import { quietFor, PATIENCE } from './waits.js';

const epub = (name) => path.join(corpusDir, 'epub', name);

describe('places inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({
      'access.epub': epub('accessible_epub_3.epub'),
      'vertical.epub': epub('kusamakura-japanese-vertical-writing.epub'),
      'moby.epub': epub('moby-dick.epub'),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  const openBookFile = (file) => openProgramBook(program, file);

  /** Waits until the shown navigator frame holds `file` and, when given, element `id` on screen. */
  const shows = (file, id = '') => page.waitForFunction(([f, elId]) => [...document.querySelectorAll('#nav-host iframe')].some((x) => {
    const doc = x.contentDocument;
    if (x.style.visibility === 'hidden' || !decodeURIComponent(String(doc?.baseURI)).endsWith(f)) return false;
    if (!elId) return true;
    const r = doc.getElementById(elId)?.getBoundingClientRect();
    return !!r && r.right > 0 && r.left < x.contentWindow.innerWidth;
  }), [file, id], { timeout: PATIENCE });

  it('jumps through the native contents, bookmarks the place and offers it again on reopening', async () => {
    await openBookFile('access.epub');
    await page.click('#toc-btn');
    assert.ok(await page.locator('#toc-list ul ul li').count() > 0, 'the contents are nested');
    await page.getByRole('button', { name: 'Data Integrity', exact: true }).click();
    await shows('ch02.xhtml', '_data_integrity');
    // The reading place is saved a while after the jump, once the reader has stopped there; the question
    // on reopening offers it.
    await page.waitForFunction(() => Object.keys(localStorage).some((k) => k.startsWith('resume:')
      && /ch02\.xhtml/.test(localStorage.getItem(k))), null, { timeout: PATIENCE });
    await page.click('#bookmark-btn');
    assert.equal(await page.locator('#bookmark-btn').getAttribute('aria-pressed'), 'true');

    await openBookFile('access.epub');
    await page.locator('#resume-ask').waitFor({ state: 'visible', timeout: PATIENCE });
    await page.screenshot({ path: path.join(artifacts, 'program-resume-question.png') });
    await page.click('#resume-ask-yes');
    await shows('ch02.xhtml');
    await page.click('#scrap-btn');
    assert.match(await page.locator('#scrap-list li .scrap-text').first().textContent(), /^≈?\d+ \/ \d+쪽$/);
    await page.waitForFunction(() => document.getElementById('bookmark-btn').classList.contains('active'), null, { timeout: PATIENCE });
  });

  it('jumps by the contents of a vertically written book with Japanese file names', async () => {
    await openBookFile('vertical.epub');
    await page.click('#toc-btn');
    await page.getByRole('button', { name: '三', exact: true }).click();
    await shows('三.xhtml');
    await page.click('#toc-btn');
    assert.equal(await page.locator('#toc-list li.current > .toc-title').textContent(), '三');
    await page.screenshot({ path: path.join(artifacts, 'program-toc-vertical.png') });
    await page.keyboard.press('Escape');
  });

  it('searches moby-dick, steps through the hits and shows the continuous view', async () => {
    await openBookFile('moby.epub');
    await page.fill('#search-input', 'whale');
    await page.press('#search-input', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#search-list li').length === 100, null, { timeout: PATIENCE });
    await page.locator('#search-list li').nth(50).click();
    await page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
      .some((f) => f.style.visibility !== 'hidden' && (f.contentWindow?.CSS?.highlights?.get('search')?.size ?? 0) > 0), null, { timeout: PATIENCE });
    await page.screenshot({ path: path.join(artifacts, 'program-search.png') });
    await page.click('#search-close');

    const chooseView = async (view) => {
      if (await page.locator('#view-panel').isHidden()) await page.click('#view-btn');
      await page.click(`.vs-opt[data-view="${view}"]`);
      await page.mouse.click(640, 785);
    };
    await chooseView('scroll');
    await page.waitForFunction(() => document.querySelector('.cont-scroll')?.style.visibility === ''
      && document.querySelector('.cont-item iframe')?.contentDocument?.body, null, { timeout: PATIENCE });
    await page.mouse.move(640, 400);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 600);
    // The chapters that come into view get their frames.
    await page.waitForFunction(() => {
      const v = document.querySelector('.cont-scroll');
      const r = v.getBoundingClientRect();
      const inView = [...v.querySelectorAll('.cont-item')].filter((it) => {
        const b = it.getBoundingClientRect();
        return b.bottom > r.top && b.top < r.bottom && b.height > 0;
      });
      return v.scrollTop > 0 && inView.length > 0 && inView.every((it) => it.querySelector('iframe')?.contentDocument?.body);
    }, null, { timeout: PATIENCE });
    await page.screenshot({ path: path.join(artifacts, 'program-continuous.png') });
    await chooseView('2col');
    await page.waitForFunction(() => !document.querySelector('.cont-scroll'), null, { timeout: PATIENCE });
  });
});
