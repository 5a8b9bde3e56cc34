import { describe, it, expect } from 'vitest';
import { createCollector } from '../src/services/usage-events/collector.js';
import { loadBuffer, platformName, trackedBookId, eventProperties, LIMITS } from '../src/services/usage-events/rules.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

/** A collector over fakes: uploads answer from `answers` (a function of the call number). */
function rig({ version = '1.9.0-beta', isApp = true, stored = {}, answer = () => Promise.resolve(null) } = {}) {
  const storage = memoryStorage(stored);
  const uploads = [];
  const timers = [];
  let clock = 1000;
  let ids = 0;
  const c = createCollector({
    storage,
    isApp,
    version: () => (version instanceof Error ? Promise.reject(version) : Promise.resolve(version)),
    upload: (text) => { uploads.push(JSON.parse(text)); return answer(uploads.length); },
    platform: 'other',
    locale: 'ko-KR',
    now: () => clock++,
    newId: () => `id-${++ids}`,
    setTimer: (fn) => { timers.push(fn); return timers.length; },
    log: () => {},
  });
  const fireTimer = async () => { timers.shift()(); await settle(); };
  const buf = () => JSON.parse(storage.getItem('track:buf'));
  return { c, storage, uploads, timers, fireTimer, buf };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const record = (c, n, name = 'page_turn') => { for (let i = 0; i < n; i++) c.trackEvent(name, { method: 'key', dir: 1 }); };

describe('which builds collect', () => {
  it.each([
    ['1.8.5', true, false],
    ['1.9.0-beta', true, true],
    [new Error('no version'), true, false],
    ['1.9.0-beta', false, false],
  ])('version %s inside the program %s → collecting %s', async (version, isApp, on) => {
    const r = rig({ version, isApp, stored: { 'track:buf': JSON.stringify([{ e: 'search', t: 1 }]) } });
    expect(await r.c.initTracking()).toBe(on);
    r.c.trackEvent('search', { resultCount: 1, queryLen: 3 });
    if (on) {
      expect(r.c.state.list.map((e) => e.e)).toEqual(['search', 'app_open', 'search']);
      expect(r.c.state.list[1]).toEqual({ e: 'app_open', t: expect.any(Number), locale: 'ko-KR' });
    } else {
      // A release empties what an earlier pre-release left; a plain browser leaves it alone.
      const left = isApp ? [] : ['search'];
      expect(r.c.state.list.map((e) => e.e)).toEqual(left);
      expect(r.buf().map((e) => e.e)).toEqual(left);
      expect(r.uploads).toEqual([]);
    }
  });

  it('keeps the install id across runs and makes a new run id each time', async () => {
    const a = rig();
    await a.c.initTracking();
    expect(a.storage.getItem('track:iid')).toBe('"id-1"');
    const b = rig({ stored: { 'track:iid': '"kept"' } });
    await b.c.initTracking();
    expect([b.c.state.iid, b.c.state.sid]).toEqual(['kept', 'id-1']);
  });
});

describe('batches', () => {
  it('uploads at once from 20 waiting events, at most 100 a batch, the rest on the timer', async () => {
    const r = rig();
    await r.c.initTracking();
    record(r.c, 18);
    expect(r.uploads).toHaveLength(0);
    expect(r.timers).toHaveLength(1);
    record(r.c, 1);
    await settle();
    expect(r.uploads).toHaveLength(1);
    expect(r.uploads[0]).toMatchObject({ sid: 'id-2', iid: 'id-1', v: '1.9.0-beta', plat: 'other' });
    expect(r.uploads[0].events).toHaveLength(20);
    expect(Object.keys(r.uploads[0])).toEqual(['sid', 'iid', 'v', 'plat', 'events']);
    expect(r.buf()).toEqual([]);
  });

  it('keeps events through failures, caps them at 500, and regains the at-once rule after a success', async () => {
    let fail = true;
    const r = rig({ answer: () => (fail ? Promise.reject('connection refused') : Promise.resolve(null)) });
    await r.c.initTracking();
    record(r.c, 19);
    await settle();
    expect(r.uploads).toHaveLength(1);
    record(r.c, 481);
    await settle();
    expect(r.uploads).toHaveLength(1); // a failed upload leaves it to the timer
    expect(r.c.state.list).toHaveLength(LIMITS.kept);
    expect(r.c.state.list[0].e).toBe('page_turn'); // app_open, the oldest, was dropped
    fail = false;
    await r.fireTimer();
    expect(r.uploads[1].events).toHaveLength(100);
    expect(r.c.state.list).toHaveLength(400);
    expect(r.buf()).toHaveLength(400);
    expect(r.timers).toHaveLength(1);
    record(r.c, 1);
    await settle();
    expect(r.uploads).toHaveLength(3);
  });

  it('stops for the run when the upload has no endpoint', async () => {
    const r = rig({ answer: () => Promise.reject('TRACK_SERVER 미설정') });
    await r.c.initTracking();
    record(r.c, 19);
    await settle();
    expect(r.buf()).toEqual([]);
    record(r.c, 25);
    await settle();
    expect(r.c.state.list).toEqual([]);
    expect(r.uploads).toHaveLength(1);
  });

  it('drops events recorded before start-up for the stored list', async () => {
    const r = rig({ stored: { 'track:buf': JSON.stringify([{ e: 'resume', t: 5, a: 'yes' }]) } });
    r.c.trackEvent('book_open', { source: 'query' });
    await r.c.initTracking();
    expect(r.c.state.list.map((e) => e.e)).toEqual(['resume', 'app_open']);
  });

  it('writes the waiting list when the page is hidden, before the upload finishes', async () => {
    const r = rig({ answer: () => new Promise(() => {}) });
    await r.c.initTracking();
    record(r.c, 3);
    expect(r.storage.getItem('track:buf')).toBeNull();
    r.c.pageHidden();
    expect(r.buf().map((e) => e.e)).toEqual(['app_open', 'page_turn', 'page_turn', 'page_turn']);
    expect(r.uploads).toHaveLength(1);
  });
});

describe('what an event carries', () => {
  it('carries the shown book and only the listed properties', async () => {
    const r = rig();
    await r.c.initTracking();
    r.c.setTrackedBook('urn:isbn:1');
    r.c.trackEvent('book_open_ok', { kind: 'book', ms: 12, pages: 3, title: '책 제목', file: 'a.epub' });
    r.c.setTrackedBook('https://host/books/secret-name/manifest.json');
    r.c.trackEvent('search', { resultCount: 2, queryLen: 4, query: 'text' });
    r.c.trackEvent('made_up', { title: 'x' });
    const [, ok, search, extra] = r.c.state.list;
    expect(ok).toEqual({ e: 'book_open_ok', t: expect.any(Number), book: 'urn:isbn:1', kind: 'book', ms: 12, pages: 3 });
    expect(search.book).toMatch(/^url:[0-9a-f]{14}$/);
    expect(JSON.stringify(search)).not.toContain('secret-name');
    expect(Object.keys(search)).toEqual(['e', 't', 'book', 'resultCount', 'queryLen']);
    expect(extra).toBeUndefined();
  });

  it.each([
    ['locale', 'app_open', { locale: 'ko-KR' }, { locale: 'ko-KR' }],
    ['a long word', 'view_change', { mode: 'x'.repeat(41) }, {}],
    ['not a number', 'font_change', { size: Infinity }, {}],
    ['no properties', 'tts_start', { any: 1 }, {}],
  ])('%s', (_, name, given, kept) => {
    expect(eventProperties(name, given)).toEqual(kept);
  });

  it.each([
    ['', ''],
    ['urn:uuid:5', 'urn:uuid:5'],
    ['isbn:978', 'isbn:978'],
    ['10.1000/182', '10.1000/182'],
    ['/home/kim/.local/share/com.vorta.vortaviewer/books/private-medical-report.pdf', 'private-medical-report.pdf'],
    ['C:\\Users\\kim\\AppData\\Local\\com.vorta.vortaviewer\\books\\보고서.pdf', '보고서.pdf'],
    ['D:/scans/letter.pdf', 'letter.pdf'],
    ['\\\\server\\share\\report.pdf', 'report.pdf'],
  ])('book id %j travels as %j', (id, sent) => expect(trackedBookId(id)).toBe(sent));

  it("a PDF opened from the books folder travels as its library name, with the event's own fields", async () => {
    const r = rig();
    await r.c.initTracking();
    r.c.setTrackedBook('/home/kim/.local/share/com.vorta.vortaviewer/books/private-medical-report.pdf');
    r.c.trackEvent('book_open_ok', { kind: 'pdf', ms: 40 });
    r.c.trackEvent('pdf_annot_mode', { mode: 15 });
    r.c.trackEvent('pdf_annot_stamp');
    const [, ok, mode, stamp] = r.c.state.list;
    expect(ok).toEqual({ e: 'book_open_ok', t: expect.any(Number), book: 'private-medical-report.pdf', kind: 'pdf', ms: 40 });
    expect(mode).toEqual({ e: 'pdf_annot_mode', t: expect.any(Number), book: 'private-medical-report.pdf', mode: 15 });
    expect(Object.keys(stamp)).toEqual(['e', 't', 'book']);
    await r.c.flushEvents();
    expect(JSON.stringify(r.uploads)).not.toMatch(/home|kim|books\//);
  });
});

describe('stored waiting list and platform', () => {
  const ev = (i) => ({ e: 'page_turn', t: i });
  it.each([
    ['missing', null, 0],
    ['not JSON', '{oops', 0],
    ['not a list', '{"e":"x"}', 0],
    ['entries that are no events', JSON.stringify([1, 'x', { e: 3, t: 1 }, ev(1)]), 1],
    ['more than 500', JSON.stringify(Array.from({ length: 600 }, (_, i) => ev(i))), 500],
  ])('%s', (_, text, n) => {
    const list = loadBuffer(memoryStorage(text === null ? {} : { 'track:buf': text }));
    expect(list).toHaveLength(n);
    if (n === 500) expect(list[0].t).toBe(100);
  });

  it.each([
    ['Mozilla/5.0 (Linux; ANDROID 14)', 'android'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'ios'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'other'],
  ])('%s → %s', (ua, name) => expect(platformName(ua)).toBe(name));
});
