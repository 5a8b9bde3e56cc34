// End-to-end checks of the audiobook and image-sequence viewers and of usage-event collection, on the
// built page in a plain browser with books served like the program serves them (byte ranges included).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { harness, corpusDir, artifacts, waitStatus, waitFor, logLine, quietFor } from './harness.js';
import { audiobook, imageSequence } from './media-books.js';
import { PATIENCE } from './waits.js';

/** An audiobook whose first track is missing from the server. */
function audiobookWithMissingTrack() {
  const book = audiobook(corpusDir, { id: 'urn:test:gap', toneSeconds: 5 });
  book.manifest.readingOrder.unshift({ href: 'audio/missing.mp3', type: 'audio/mpeg', title: '없는 트랙' });
  return book;
}

const h = harness({
  books: {
    audio: audiobook(corpusDir),
    gap: audiobookWithMissingTrack(),
    comic: imageSequence({ id: 'urn:test:comic', title: '시험 만화' }),
    manga: imageSequence({ id: 'urn:test:manga', title: '오른쪽부터', rtl: true }),
  },
});

const session = (bridge) => h.session({ bridge });
const bookUrl = (name) => `${h.url}/index.html?manifest=/books/${name}/manifest.json`;

async function show(page, name) {
  await page.goto(bookUrl(name));
  await waitStatus(page, '완료');
}

// ---- audiobooks ----

const audioState = (page) => page.evaluate(() => {
  const a = document.querySelector('.audio-viewer audio');
  const items = [...document.querySelectorAll('.track-list li')];
  return {
    active: items.findIndex((li) => li.classList.contains('active')),
    src: a?.src ?? '', time: a?.currentTime ?? 0, paused: a?.paused ?? true, duration: a?.duration ?? 0,
    page: document.getElementById('page-input').value,
  };
});

async function waitTrack(page, k, playing = true) {
  await page.waitForFunction(([k, playing]) => {
    const a = document.querySelector('.audio-viewer audio');
    const items = [...document.querySelectorAll('.track-list li')];
    return items[k]?.classList.contains('active') && (!playing || (!a.paused && a.currentTime > 0.2));
  }, [k, playing], { timeout: PATIENCE });
}

describe('audiobook viewer', () => {
  it('lists, plays, seeks by byte range, turns by keys and buttons, and resumes at track and time', async () => {
    const s = await session();
    const ranges = [];
    s.page.on('response', async (res) => {
      const range = await res.request().headerValue('range');
      if (res.url().includes('/books/audio/audio/')) ranges.push({ file: path.posix.basename(res.url()), range, status: res.status() });
    });
    try {
      await show(s.page, 'audio');
      assert.equal(await s.page.evaluate(() => document.body.classList.contains('mode-audio')), true);
      assert.deepEqual(await s.page.locator('.track-list li').allTextContents(), ['첫째 트랙 (0:19)', '둘째 트랙', '긴 트랙 (10:00)']);
      assert.equal(await s.page.locator('.now-playing').textContent(), '첫째 트랙');
      assert.equal(await s.page.locator('#zoom-controls').isVisible(), false);
      assert.equal(await s.page.locator('#search-box').isVisible(), false);

      await s.page.click('.track-list li >> nth=0');
      await waitTrack(s.page, 0);
      await s.page.keyboard.press('ArrowRight');
      await waitTrack(s.page, 1);
      await s.page.click('#next-btn');
      await waitTrack(s.page, 2);
      assert.equal((await audioState(s.page)).page, '3');

      // The middle of the long track: the element asks for the bytes from there on, answered 206.
      await s.page.evaluate(() => new Promise((resolve) => {
        const a = document.querySelector('.audio-viewer audio');
        a.addEventListener('seeked', resolve, { once: true });
        a.currentTime = a.duration / 2;
      }));
      await s.page.waitForFunction(() => document.querySelector('.audio-viewer audio').currentTime > 300.2, null, { timeout: PATIENCE });
      const mid = ranges.filter((r) => r.file === 'tone.wav' && /^bytes=[1-9]\d*-/.test(r.range ?? ''));
      assert.ok(mid.length > 0 && mid.every((r) => r.status === 206), JSON.stringify(ranges));
      assert.ok(ranges.every((r) => r.range && r.status === 206), JSON.stringify(ranges));
      await s.page.screenshot({ path: path.join(artifacts, 'audio-viewer.png') });

      await s.page.keyboard.press('ArrowLeft');
      await waitTrack(s.page, 1);
      await s.page.click('#prev-btn');
      await waitTrack(s.page, 0);

      // Stopped at 95 s of the third track, the book reopens there, ready but not playing.
      await s.page.fill('#page-input', '3');
      await s.page.press('#page-input', 'Enter');
      await waitTrack(s.page, 2);
      await s.page.evaluate(() => new Promise((resolve) => {
        const a = document.querySelector('.audio-viewer audio');
        a.addEventListener('seeked', resolve, { once: true });
        a.currentTime = 95;
      }));
      await s.page.evaluate(() => document.querySelector('.audio-viewer audio').pause());
      await show(s.page, 'audio');
      await s.page.waitForFunction(() => document.querySelector('.audio-viewer audio').currentTime >= 95, null, { timeout: PATIENCE });
      const back = await audioState(s.page);
      assert.equal(back.active, 2);
      assert.equal(back.paused, true);
      assert.ok(back.time < 97, String(back.time));
    } finally {
      await s.close();
    }
  });
});

describe('audiobook with a track that cannot be loaded', () => {
  it('goes on with the next track and says so', async () => {
    const s = await session();
    try {
      const said = () => s.page.waitForFunction(() => document.getElementById('status').textContent
        === '로딩 실패 : 트랙을 재생하지 못했습니다 (없는 트랙). 다음 트랙으로 넘어갑니다.', null, { timeout: PATIENCE });
      // Made ready at the open, the missing first track already hands over to the second.
      await s.page.goto(bookUrl('gap'));
      await said();
      await waitTrack(s.page, 1, false);
      // Played, the missing track says so again, and the words go once the next track plays: every
      // text the status line shows is kept, since the words may come and go between two looks.
      await s.page.evaluate(() => {
        const status = document.getElementById('status');
        status.replaceChildren();
        window.__statusTexts = [];
        new MutationObserver(() => window.__statusTexts.push(status.textContent))
          .observe(status, { childList: true, subtree: true, characterData: true });
      });
      await s.page.click('.track-list li >> nth=0');
      await waitTrack(s.page, 1);
      await s.page.waitForFunction(() => document.getElementById('status').textContent === '', null, { timeout: PATIENCE });
      assert.ok(await s.page.evaluate(() => window.__statusTexts.includes(
        '로딩 실패 : 트랙을 재생하지 못했습니다 (없는 트랙). 다음 트랙으로 넘어갑니다.')), 'the missing track was reported');
    } finally {
      await s.close();
    }
  });
});

// ---- image sequences ----

const shownImage = (page) => page.evaluate(() => (document.querySelector('.divina-viewer img')?.src ?? '').split('/').pop());

async function waitImage(page, file) {
  await page.waitForFunction((f) => {
    const img = document.querySelector('.divina-viewer img');
    return img && img.src.endsWith(`/${f}`) && img.complete && img.naturalWidth > 0;
  }, file, { timeout: PATIENCE });
}

async function tap(page, fraction) {
  const box = await page.locator('.divina-viewer').boundingBox();
  await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

describe('image-sequence viewer', () => {
  it('turns, refuses past the end, zooms and resumes', async () => {
    const s = await session();
    try {
      await show(s.page, 'comic');
      await waitImage(s.page, 'p1.png');
      assert.equal(await s.page.locator('#zoom-controls').isVisible(), true);
      assert.equal(await s.page.locator('#page-total').textContent(), '/ 4');
      // Fitted: the whole page inside the area, centred.
      const fit = await s.page.evaluate(() => {
        const wrap = document.querySelector('.divina-viewer');
        const w = wrap.getBoundingClientRect();
        const i = wrap.querySelector('img').getBoundingClientRect();
        const middle = w.left + wrap.clientLeft + wrap.clientWidth / 2;
        return { inside: i.top >= w.top - 1 && i.bottom <= w.bottom + 1, centred: Math.abs((i.left + i.right) / 2 - middle) < 2 };
      });
      assert.deepEqual(fit, { inside: true, centred: true });

      await s.page.keyboard.press('ArrowRight');
      await waitImage(s.page, 'p2.png');
      await tap(s.page, 0.9);
      await waitImage(s.page, 'p3.png');
      await s.page.click('#next-btn');
      await waitImage(s.page, 'p4.png');
      const refused = s.log.length;
      await tap(s.page, 0.9);
      // The reader logs the refusal as it refuses.
      await logLine(s.log, /넘김\(next\) 거절/, { from: refused, timeout: PATIENCE }).catch(() => {});
      assert.equal(await shownImage(s.page), 'p4.png');
      assert.ok(s.log.some((l) => l.includes('넘김(next) 거절')), s.log.join('\n'));
      await s.page.click('#first-btn');
      await waitImage(s.page, 'p1.png');

      const width = () => s.page.evaluate(() => document.querySelector('.divina-viewer img').getBoundingClientRect().width);
      const fitted = await width();
      await s.page.click('#zoom-inc-btn');
      await s.page.waitForFunction(() => document.getElementById('zoom-input').value === '125');
      assert.ok(Math.abs((await width()) - fitted * 1.25) < 2);
      const box = await s.page.locator('.divina-viewer').boundingBox();
      await s.page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
      await s.page.waitForFunction(() => document.getElementById('zoom-input').value === '100');
      await s.page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
      await s.page.waitForFunction(() => document.getElementById('zoom-input').value === '200');
      // Zoomed in, the top-left corner of the image stays reachable by scrolling.
      const corner = await s.page.evaluate(() => {
        const w = document.querySelector('.divina-viewer');
        w.scrollTo(0, 0);
        return Math.round(w.querySelector('img').getBoundingClientRect().top - w.getBoundingClientRect().top);
      });
      assert.ok(corner >= 0, String(corner));
      assert.equal(await s.page.evaluate(() => localStorage.getItem('zoom:urn:test:comic')), '2');
      // Fitted to the width from the page fit, the image fills it without a sideways scroll.
      await s.page.fill('#zoom-input', '100');
      await s.page.press('#zoom-input', 'Enter');
      await s.page.waitForFunction(() => document.querySelector('.divina-viewer').scrollHeight <= document.querySelector('.divina-viewer').clientHeight);
      await s.page.click('#zoom-width-btn');
      await s.page.waitForFunction(() => document.getElementById('zoom-width-btn').getAttribute('aria-pressed') === 'true');
      const fitsWidth = () => s.page.evaluate(() => {
        const w = document.querySelector('.divina-viewer');
        return w.scrollWidth <= w.clientWidth + 1 && w.scrollHeight > w.clientHeight;
      });
      await waitFor(fitsWidth, PATIENCE, 'the image fitted to the width').catch(() => {});
      assert.ok(await fitsWidth());

      await s.page.fill('#page-input', '9');
      await s.page.press('#page-input', 'Enter');
      await waitImage(s.page, 'p4.png');
      await s.page.click('#prev-btn');
      await waitImage(s.page, 'p3.png');
      await s.page.evaluate(() => localStorage.setItem('zoom:urn:test:comic', 'page'));
      await show(s.page, 'comic');
      await waitImage(s.page, 'p3.png');
      await s.page.screenshot({ path: path.join(artifacts, 'image-viewer.png') });
    } finally {
      await s.close();
    }
  });

  it('reads a right-to-left sequence from right to left', async () => {
    const s = await session();
    try {
      await show(s.page, 'manga');
      await waitImage(s.page, 'p1.png');
      await s.page.keyboard.press('ArrowLeft');
      await waitImage(s.page, 'p2.png');
      await tap(s.page, 0.1);
      await waitImage(s.page, 'p3.png');
      await s.page.click('#next-btn');
      await waitImage(s.page, 'p2.png');
      await s.page.keyboard.press('ArrowRight');
      await waitImage(s.page, 'p1.png');
    } finally {
      await s.close();
    }
  });
});

// ---- usage events ----

const uploads = (page) => page.evaluate(() => window.__vvCalls.filter((c) => c.cmd === 'upload_events').map((c) => JSON.parse(c.args.batch)));

async function hidePage(page) {
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

describe('usage events', () => {
  it('records nothing in a release build', async () => {
    const s = await session({ 'plugin:app|version': '1.8.5', library_list: [] });
    try {
      await show(s.page, 'comic');
      for (let i = 0; i < 3; i++) await s.page.keyboard.press('ArrowRight');
      await hidePage(s.page);
      await quietFor(500, 'usage events stored or sent by a release build');
      assert.deepEqual(await uploads(s.page), []);
      assert.equal(await s.page.evaluate(() => localStorage.getItem('track:buf')), '[]');
      assert.ok(!s.log.some((l) => l.includes('[UX]')));
    } finally {
      await s.close();
    }
  });

  it('uploads batches of a pre-release build and loses nothing across a reload', async () => {
    const s = await session({ 'plugin:app|version': '1.9.0-beta', library_list: [] });
    try {
      await show(s.page, 'comic');
      await s.page.waitForFunction(() => JSON.parse(localStorage.getItem('track:iid') ?? 'null'));
      for (let i = 0; i < 24; i++) await s.page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
      await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'upload_events'));
      const [batch] = await uploads(s.page);
      assert.deepEqual(Object.keys(batch), ['sid', 'iid', 'v', 'plat', 'events']);
      assert.equal(batch.v, '1.9.0-beta');
      assert.equal(batch.events.length, 20);
      assert.equal(batch.events[0].e, 'app_open');
      const turn = batch.events.find((e) => e.e === 'page_turn');
      assert.deepEqual(Object.keys(turn), ['e', 't', 'book', 'method', 'dir']);
      assert.equal(turn.book, 'urn:test:comic');
      assert.ok(!JSON.stringify(batch).includes('시험 만화') && !JSON.stringify(batch).includes('.png'));

      // Events still waiting when the page goes away come back with the next start.
      await s.page.keyboard.press('ArrowRight');
      await s.page.keyboard.press('ArrowLeft');
      const reloadAt = await s.page.evaluate(() => Date.now());
      const sent = batch.events.filter((e) => e.e === 'page_turn').length;
      await s.page.reload();
      await s.page.waitForFunction(() => document.getElementById('status').textContent === '완료');
      await waitFor(() => s.log.filter((l) => l.includes('[UX] app_open')).length === 2, PATIENCE, 'the second start recorded');
      await hidePage(s.page);
      await s.page.waitForFunction(() => window.__vvCalls.some((c) => c.cmd === 'upload_events'), null, { timeout: PATIENCE });
      const [after] = await uploads(s.page);
      const carried = after.events.filter((e) => e.e === 'page_turn' && e.t < reloadAt);
      assert.equal(carried.length, 26 - sent, JSON.stringify(after.events));
      assert.notEqual(after.sid, batch.sid);
      assert.equal(after.iid, batch.iid);
    } finally {
      await s.close();
    }
  });
});
