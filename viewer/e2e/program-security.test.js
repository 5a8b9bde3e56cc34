// The program attacked as a hostile book would attack it: chapters that try to run script (a polyglot that
// names itself as a script behind a base element of its own, the same with the base and script elsewhere
// and as an SVG script, handlers and script links) read through every road a chapter takes (the
// navigator's frames, the measuring frames, search, the continuous view, read-aloud), from the library and
// from a link to a web publication; a built-in of the page replaced before the user's click; and clicks
// that a script makes on the page's buttons. The system's dialog and opener are stand-ins that note each
// call (the dialog confirms, as the worst case). Runs when VV_PROGRAM names the built program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, programPath, waitFor } from './program.js';
import { makeEpub } from './epub-writer.js';
import { pagesCounted } from './browser.js';
import { startServer } from './server.js';
import { webPublication } from './books.js';
import { hostileChapters } from './hostile-books.js';
import { PATIENCE } from './waits.js';

const TEXT = 'harmless words of the hostile book';

const plainBook = (id, title) => makeEpub({ title, lang: 'en', identifier: id, chapters: { 'c.xhtml': `<h1>${title}</h1><p>${TEXT}</p>` } });

/** A folder with stand-ins for the system dialog (answers "confirmed") and opener; each notes its call. */
function systemStandIns() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-system-'));
  const log = path.join(dir, 'calls.log');
  for (const name of ['zenity', 'xdg-open']) {
    fs.writeFileSync(path.join(dir, name), `#!/bin/sh\necho "${name} $*" >> '${log}'\nexit 0\n`, { mode: 0o755 });
  }
  return { dir, calls: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : ''), clear: () => fs.rmSync(log, { force: true }) };
}

const shown = (page) => page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });

/** Every mark a payload leaves when it runs: on the page's root, in any frame's document. */
async function marksOfScripts(page) {
  const marks = await page.evaluate(() => ['data-pwned', 'data-pwned-page']
    .map((a) => document.documentElement.getAttribute(a)).filter((v) => v !== null));
  for (const frame of page.frames()) {
    const ran = await frame.evaluate(() => document.documentElement?.getAttribute('data-ran') ?? null).catch(() => null);
    if (ran !== null) marks.push(`frame ${ran}`);
  }
  return marks;
}

/** The frame the navigator shows, and what it shows. */
async function shownChapter(page) {
  for (const el of await page.$$('#nav-host iframe')) {
    const box = await el.boundingBox();
    if (!box || box.width === 0 || await el.evaluate((f) => getComputedStyle(f).visibility === 'hidden')) continue;
    const frame = await el.contentFrame();
    return frame.evaluate(() => ({ text: document.body?.textContent ?? '', ownScript: typeof window._readium_cssSelectorGenerator?.getCssSelector }));
  }
  return null;
}

const toolbarClick = async (page, id) => {
  if (!await page.locator(id).isVisible()) await page.click('#more-btn');
  await page.click(id);
};

/** Reads the book shown through every road, checking after each that no script of it ran. */
async function readEverywhere(page) {
  const noneRan = async (road) => assert.deepEqual(await marksOfScripts(page), [], `after ${road}`);
  // The navigator's frames (their scripts would run as they load), and the measuring frames once the page
  // numbers are counted.
  await waitFor(async () => (await shownChapter(page))?.text.includes(TEXT), PATIENCE, 'the first chapter shown');
  await noneRan('the navigator');
  const control = await shownChapter(page);
  assert.equal(control.ownScript, 'function', 'the reader\'s own frame script runs');
  await pagesCounted(page);
  await noneRan('measuring');
  // Search parses every chapter.
  await page.fill('#search-input', 'harmless');
  await page.press('#search-input', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('#search-list li .where').length === 4, null, { timeout: PATIENCE });
  await page.click('#search-close');
  await noneRan('search');
  // Read-aloud takes the text of the shown frame; whether or not the browser has a voice, the player
  // answers the press by speaking or by a status text.
  if (await page.evaluate(() => !document.getElementById('tts-btn').hidden)) {
    await toolbarClick(page, '#tts-btn');
    await page.click('#tts-play');
    await page.waitForFunction(() => !document.getElementById('tts-stop').disabled
      || document.getElementById('status').textContent !== '완료', null, { timeout: PATIENCE });
    if (await page.locator('#tts-stop').isEnabled()) await page.click('#tts-stop');
    await page.click('#tts-close');
    await noneRan('read-aloud');
  }
  // The continuous view lays every chapter out in frames of its own.
  if (await page.locator('#view-panel').isHidden()) await toolbarClick(page, '#view-btn');
  await page.click('.vs-opt[data-view="scroll"]');
  await page.keyboard.press('Escape');
  await page.waitForFunction((text) => document.querySelector('.cont-scroll')?.style.visibility === ''
    && [...document.querySelectorAll('.cont-item iframe')].some((f) => f.contentDocument?.body?.textContent.includes(text)), TEXT, { timeout: PATIENCE });
  await noneRan('the continuous view');
}

describe('no script of a book runs inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  const system = systemStandIns();
  let program;
  let page;
  let server;

  before(async () => {
    program = await startProgram({
      'hostile.epub': makeEpub({ title: '공격하는 책', lang: 'en', identifier: 'urn:test:hostile', chapters: hostileChapters(TEXT) }),
      'victim.epub': plainBook('urn:test:victim', '남의 책'),
      'spare.epub': plainBook('urn:test:spare', '지울 책'),
    }, { env: { PATH: `${system.dir}:${process.env.PATH}` } });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
    await server?.close();
    fs.rmSync(system.dir, { recursive: true, force: true });
  });

  const victimKept = () => fs.existsSync(path.join(program.booksDir, 'victim.epub'));
  // The library shows by itself at start; later it is opened from the toolbar.
  const library = async () => {
    if (await page.locator('#library').isHidden() && await page.locator('#book-title').textContent()) await toolbarClick(page, '#library-btn');
    await page.waitForSelector('#library:not([hidden]) .lib-card[data-file="victim.epub"]', { timeout: PATIENCE });
  };

  it('shows a hostile library book through every road and runs none of its scripts', async () => {
    await library();
    await page.click('.lib-card[data-file="hostile.epub"] .lib-open');
    await shown(page);
    await readEverywhere(page);
    // A payload that ran would have marked the page at once and then asked for the victim's removal.
    assert.deepEqual(await marksOfScripts(page), []);
    assert.ok(victimKept(), 'the other book is still in the library');
    assert.equal(system.calls(), '', 'no dialog was asked and nothing was opened');
  });

  it('shows the same chapters as a web publication opened by a link and runs none of them', async () => {
    const chapters = hostileChapters(TEXT);
    const names = Object.keys(chapters);
    server = await startServer({
      distDir: path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'dist'),
      books: {
        hostile: webPublication({ title: '공격하는 웹 출판물', identifier: 'urn:test:hostile-web', language: 'en' },
          names.map((href) => ({ href, type: 'application/xhtml+xml' })),
          names.map((href, i) => ({ href, type: 'application/xhtml+xml', locations: { position: i + 1, progression: 0, totalProgression: i / names.length } })),
          (p) => (chapters[p] ? Buffer.from(chapters[p].doc) : undefined), () => 'application/xhtml+xml'),
      },
    });
    const manifest = `${server.url}/books/hostile/manifest.json`;
    const linked = await startProgram({ 'victim.epub': plainBook('urn:test:victim', '남의 책') }, {
      // The test's server stands for a web server elsewhere: the browser's guard of the loopback address
      // space (a page of another address space asks it) is off for this run.
      env: {
        PATH: `${system.dir}:${process.env.PATH}`,
        VORTAVIEWER_WEBVIEW_ARGS: '--headless=new --remote-debugging-port=0 --disable-features=LocalNetworkAccessChecks',
      },
      args: [`vortaviewer://open?url=${encodeURIComponent(manifest)}`],
    });
    try {
      await linked.page.setViewportSize({ width: 1280, height: 800 });
      await shown(linked.page);
      await readEverywhere(linked.page);
      assert.deepEqual(await marksOfScripts(linked.page), []);
      assert.ok(fs.existsSync(path.join(linked.booksDir, 'victim.epub')), 'the other book is still in the library');
      assert.equal(system.calls(), '');
    } finally {
      await linked.stop();
    }
  });

  it('a String replaced in the page does not turn the user\'s open into a removal', async () => {
    await page.evaluate(() => {
      const S = String;
      window.__realString = S;
      window.String = (v) => (S(v) === 'library_open' ? 'library_remove' : S(v));
    });
    try {
      await library();
      await page.click('.lib-card[data-file="victim.epub"] .lib-open');
      await shown(page);
      assert.ok(victimKept(), 'the book the user opened is still there');
      assert.equal(await page.locator('#book-title').textContent(), '남의 책');
    } finally {
      await page.evaluate(() => { window.String = window.__realString; });
    }
  });

  it('acts on the user\'s own clicks only: a script\'s clicks delete, wipe and open nothing', async () => {
    system.clear();
    await library();
    await page.evaluate(() => {
      document.querySelector('.lib-card[data-file="victim.epub"] .lib-del').click();
      document.getElementById('wipe-data-btn').click();
      const a = document.createElement('a');
      a.id = 'outside-link';
      a.href = 'https://example.com/outside';
      a.target = '_blank';
      a.textContent = 'outside';
      Object.assign(a.style, { position: 'fixed', left: '10px', top: '60px', zIndex: '99999', background: '#fff' });
      document.body.append(a);
      a.click();
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    });
    // The user's own clicks, made now, are answered in order after the script's: their calls bound the wait.
    await page.click('#outside-link');
    await page.click('.lib-card[data-file="spare.epub"] .lib-del');
    await waitFor(() => !fs.existsSync(path.join(program.booksDir, 'spare.epub')), PATIENCE, 'the user\'s own removal');
    await waitFor(() => system.calls().includes('xdg-open'), PATIENCE, 'the user\'s own link opened outside');
    // The two stand-ins run side by side: their lines may come in either order.
    const calls = system.calls().trim().split('\n').sort();
    assert.deepEqual(calls.map((c) => c.split(' ')[0]), ['xdg-open', 'zenity'], calls.join('\n'));
    assert.match(calls[0], /https:\/\/example\.com\/outside$/);
    assert.ok(victimKept(), 'the book a script tried to delete is still there');
    assert.ok(fs.existsSync(program.booksDir), 'nothing was wiped');
  });
});
