// Audiobooks, image sequences and usage events inside the real program: books from its library served
// over its own book address (byte ranges included), and usage events posted by the program to a
// loopback collection endpoint. Runs when VV_PROGRAM names the built program; skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { programPath, startProgram, waitFor, corpusDir } from './program.js';
import { quietFor, PATIENCE } from './waits.js';
import { artifacts } from './paths.js';
import { audiobook, audiobookLpf, audioOnlyDaisy, imageSequence, webpubPackage } from './media-books.js';

/** A collection endpoint on loopback that keeps every request. */
function trackServer() {
  const posts = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      posts.push({ method: req.method, url: req.url, type: req.headers['content-type'], body: Buffer.concat(chunks).toString('utf8') });
      res.writeHead(204);
      res.end();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`, posts, close: () => new Promise((r) => server.close(r)),
  })));
}

// Stands in for a pre-release build: the page is told a version with a hyphen; every other call goes to
// the program as it is.
function preReleaseVersion() {
  const wrap = (real) => (text) => {
    const call = JSON.parse(text);
    if (call.cmd !== 'plugin:app|version') return real(text);
    setTimeout(() => window.__vvBridge.resolve(call.key, call.id, '1.9.0-beta'), 0);
    return undefined;
  };
  if (typeof window.__vvInvoke === 'function') { window.__vvInvoke = wrap(window.__vvInvoke); return; }
  let current;
  Object.defineProperty(window, '__vvInvoke', { configurable: true, get: () => current, set: (f) => { current = wrap(f); } });
}

describe('media books and usage events inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;
  let track;
  const media = [];
  const consoleLines = [];

  before(async () => {
    track = await trackServer();
    program = await startProgram({
      // The library keeps every book under an .epub name; the format comes from the content.
      'talking-book.epub': audiobookLpf(audiobook(corpusDir, { title: '오디오북 LPF' })),
      'dontworrybehappy-audio.epub': audioOnlyDaisy(corpusDir),
      'comic.epub': webpubPackage(imageSequence({ id: 'urn:test:comic', title: '시험 만화' })),
    }, { env: { TRACK_SERVER: track.url } });
    page = program.page;
    page.on('console', (m) => consoleLines.push(m.text()));
    page.on('response', async (res) => {
      if (!res.url().startsWith('http://epub.localhost/') || res.request().resourceType() !== 'media') return;
      media.push({ file: path.posix.basename(res.url()), range: await res.request().headerValue('range'), status: res.status() });
    });
  });

  after(async () => {
    await program?.stop();
    await track?.close();
  });

  async function openFromLibrary(file) {
    // The library button sits in the narrow window's menu; a click on the element itself does the same.
    if (await page.evaluate(() => document.body.classList.contains('mode-audio') || document.body.classList.contains('mode-divina'))) {
      await page.evaluate(() => document.getElementById('library-btn').click());
    }
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
    await page.locator(`.lib-card[data-file="${file}"] .lib-open`).click();
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  }

  const active = () => page.evaluate(() => [...document.querySelectorAll('.track-list li')].findIndex((li) => li.classList.contains('active')));

  async function waitPlaying(k) {
    await page.waitForFunction((k) => {
      const a = document.querySelector('.audio-viewer audio');
      return document.querySelectorAll('.track-list li')[k]?.classList.contains('active') && !a.paused && a.currentTime > 0.2;
    }, k, { timeout: PATIENCE });
  }

  const seek = (t) => page.evaluate((t) => new Promise((resolve) => {
    const a = document.querySelector('.audio-viewer audio');
    a.addEventListener('seeked', resolve, { once: true });
    a.currentTime = t === 'middle' ? a.duration / 2 : t;
  }), t);

  it('plays an LPF audiobook: durations, byte ranges, keys and buttons, resume at track and time', async () => {
    await openFromLibrary('talking-book.epub');
    assert.deepEqual(await page.locator('.track-list li').allTextContents(), ['첫째 트랙 (0:19)', '둘째 트랙', '긴 트랙 (10:00)']);
    await page.click('.track-list li >> nth=0');
    await waitPlaying(0);
    await page.keyboard.press('ArrowRight');
    await waitPlaying(1);
    await page.click('#next-btn');
    await waitPlaying(2);
    await seek('middle');
    await page.waitForFunction(() => document.querySelector('.audio-viewer audio').currentTime > 300.2, null, { timeout: PATIENCE });
    const mid = media.filter((r) => r.file === 'tone.wav' && /^bytes=[1-9]\d*-/.test(r.range ?? ''));
    assert.ok(mid.length > 0 && mid.every((r) => r.status === 206), JSON.stringify(media));
    assert.ok(media.every((r) => r.range && r.status === 206), JSON.stringify(media));
    await page.screenshot({ path: path.join(artifacts, 'program-audio-viewer.png') });
    await page.keyboard.press('ArrowLeft');
    await waitPlaying(1);
    await page.click('#prev-btn');
    await waitPlaying(0);

    await page.keyboard.press('End');
    await waitPlaying(2);
    await seek(95);
    await page.evaluate(() => document.querySelector('.audio-viewer audio').pause());
    await openFromLibrary('comic.epub');
    await openFromLibrary('talking-book.epub');
    await page.waitForFunction(() => document.querySelector('.audio-viewer audio').currentTime >= 95, null, { timeout: PATIENCE });
    assert.equal(await active(), 2);
    assert.equal(await page.evaluate(() => document.querySelector('.audio-viewer audio').paused), true);
  });

  it('plays the DAISY book\'s audio as a talking book', async () => {
    await openFromLibrary('dontworrybehappy-audio.epub');
    assert.equal(await page.evaluate(() => document.body.classList.contains('mode-audio')), true);
    const tracks = await page.locator('.track-list li').allTextContents();
    assert.ok(tracks.length >= 7 && tracks.every((t) => t.endsWith('.mp3')), JSON.stringify(tracks));
    await page.click('.track-list li >> nth=2');
    await waitPlaying(2);
    await page.keyboard.press('ArrowRight');
    await waitPlaying(3);
  });

  it('shows an image sequence image by image', async () => {
    await openFromLibrary('comic.epub');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => {
      const img = document.querySelector('.divina-viewer img');
      return img?.src.endsWith('/p2.png') && img.complete && img.naturalWidth > 0;
    }, null, { timeout: PATIENCE });
    await page.screenshot({ path: path.join(artifacts, 'program-image-viewer.png') });
  });

  it('posts nothing for a release version', async () => {
    assert.equal(await page.evaluate(() => localStorage.getItem('track:buf')), '[]');
    await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    await quietFor(1000, 'usage events posted by a release version');
    assert.deepEqual(track.posts, []);
  });

  it('posts the events of a pre-release version in batches and loses none across a reload', async () => {
    await page.addInitScript(preReleaseVersion);
    await page.reload();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('track:iid') ?? 'null'));
    await openFromLibrary('comic.epub');
    for (let i = 0; i < 24; i++) await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await waitFor(() => track.posts.length > 0, PATIENCE, 'a batch');
    const [post] = track.posts;
    assert.equal(post.method, 'POST');
    assert.equal(post.url, '/events');
    assert.equal(post.type, 'application/json');
    const batch = JSON.parse(post.body);
    assert.equal(batch.v, '1.9.0-beta');
    assert.equal(batch.events.length, 20);
    assert.ok(batch.events.some((e) => e.e === 'book_open_ok' && e.kind === 'divina' && e.book === 'urn:test:comic'));
    assert.ok(!post.body.includes('시험 만화') && !post.body.includes('comic.epub'), post.body);

    const turnsSent = batch.events.filter((e) => e.e === 'page_turn').length;
    const reloadAt = await page.evaluate(() => Date.now());
    await page.reload();
    await waitFor(() => consoleLines.filter((l) => l.startsWith('[UX] app_open')).length === 2, PATIENCE, 'collection after the reload');
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitFor(() => track.posts.length > 1, PATIENCE, 'the batch after the reload');
    const after = JSON.parse(track.posts[1].body);
    assert.equal(after.events.filter((e) => e.e === 'page_turn' && e.t < reloadAt).length, 24 - turnsSent);
    assert.equal(after.iid, batch.iid);
    assert.notEqual(after.sid, batch.sid);
  });
});
