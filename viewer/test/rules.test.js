import { describe, it, expect } from 'vitest';
import {
  THEMES,
  bookKind, bookTitle, bookLanguage, readingDirection, columnCount, wantsTwoColumns, isWideEnough, nextFontSize,
  fontLabel, shiftFor, spreadChoiceOf, keyAction, keyboardPeripherals, tapDirection, swipeDirection, isSwipeMove,
  matchReadingOrderPath, verticalStep, verticalScreenStarts, screenAtOffset, zoomStepUp, zoomStepDown, parseZoomMode, zoomScale, parseTypedZoom,
  pinchEndScale, isSuperseded, openFailReason, manifestFailureText, isRemoteManifest, parseAnchor, splitDeepLink,
  parseViewPrefs, mergeViewPrefs, preferencesFromPrefs, turnLogLine,
} from '../src/core/rules.js';
import { cssSetFor } from '../src/core/toolkit/index.js';

const ro = (...types) => ({ readingOrder: types.map((type, i) => ({ href: `${i}`, type })) });

describe('book kinds and titles', () => {
  it.each([
    [ro('audio/mpeg', 'audio/ogg'), 'audio'],
    [ro('image/jpeg', 'image/png'), 'divina'],
    [ro('application/pdf', 'text/html'), 'pdf'],
    [ro('audio/mpeg', 'image/jpeg'), 'book'],
    [ro('application/xhtml+xml'), 'book'],
    [ro(), 'book'],
    [{}, 'book'],
    [{ readingOrder: [{ href: 'a' }] }, 'book'],
  ])('%j is %s', (manifest, kind) => expect(bookKind(manifest)).toBe(kind));

  it.each([
    [{ metadata: { title: 'T' } }, 'T'],
    [{ metadata: { title: { fr: 'Titre', en: 'Title' } } }, 'Titre'],
    [{ metadata: { title: {} } }, ''],
    [{ metadata: {} }, ''],
    [{}, ''],
  ])('title of %j', (manifest, title) => expect(bookTitle(manifest)).toBe(title));

  it.each([
    ['ko', 'ko'], [['ja', 'en'], 'ja'], [[], ''], [undefined, ''],
  ])('language %j', (language, lang) => expect(bookLanguage({ metadata: { language } })).toBe(lang));
});

describe('reading direction', () => {
  it.each([
    [{ readingProgression: 'rtl' }, 'rtl'],
    [{ readingProgression: 'ltr', language: 'ar' }, 'ltr'],
    [{ language: 'he-IL' }, 'rtl'],
    [{ language: ['FA'] }, 'rtl'],
    [{ language: ['he', 'en'] }, undefined],
    [{ language: 'ja' }, undefined],
    [{ readingProgression: 'auto' }, undefined],
  ])('%j', (metadata, dir) => expect(readingDirection({ metadata })).toBe(dir));
});

describe('Readium CSS set', () => {
  it.each([
    [undefined, undefined, 'ltr'],
    [['ja'], 'rtl', 'cjk-vertical'],
    [['ja-JP'], 'ltr', 'cjk-horizontal'],
    [['KO'], undefined, 'cjk-horizontal'],
    [['zh-Hant', 'en'], 'rtl', 'cjk-vertical'],
    [['mn-Mong'], 'ltr', 'mongolian-vertical'],
    [['ar'], 'rtl', 'rtl'],
    [['he-IL'], undefined, 'rtl'],
    [['en', 'ar'], 'rtl', 'ltr'],
  ])('%j %s', (langs, progression, set) => expect(cssSetFor(langs, progression)).toBe(set));
});

describe('columns and widths', () => {
  it.each([
    [1023, true, false, 1], [1024, true, false, 2], [1600, false, false, 1], [1600, true, true, 1],
  ])('width %i, two wanted %s, continuous %s', (w, two, cont, n) => expect(columnCount(w, two, cont)).toBe(n));

  it.each([
    ['2col', false, true], ['1col', false, false], ['scroll', false, false], ['scroll', true, true], ['1col', true, false],
  ])('view %s fixed %s wants two: %s', (view, fixed, two) => expect(wantsTwoColumns(view, fixed)).toBe(two));

  it.each([[319, false], [320, true]])('%i wide enough: %s', (w, ok) => expect(isWideEnough(w)).toBe(ok));
});

describe('font steps', () => {
  it.each([
    [undefined, 1, 1.1], [1, -1, 0.9], [4, 1, 4], [0.7, -1, 0.7], [3.95, 1, 4], [0.75, -1, 0.7], [1.23, 1, 1.33],
  ])('%s %+i -> %s', (from, d, to) => expect(nextFontSize(from, d)).toBe(to));

  it('ten steps up from 1 give exactly 2', () => {
    let s = 1;
    for (let i = 0; i < 10; i++) s = nextFontSize(s, 1);
    expect(s).toBe(2);
    expect(fontLabel(s)).toBe('200%');
  });
});

describe('view preferences', () => {
  it.each([[null, {}], ['not json', {}], ['null', {}], ['[1]', {}], ['{"view":"1col"}', { view: '1col' }]])(
    'parse %j', (text, prefs) => expect(parseViewPrefs(text)).toEqual(prefs));

  it('drops keys patched to undefined', () => {
    expect(mergeViewPrefs({ fontFamily: 'Batang, serif', view: '1col' }, { fontFamily: undefined })).toEqual({ view: '1col' });
  });

  it.each([
    [{}, {}],
    [{ theme: 'sepia', fontSize: 1.2 }, { ...THEMES.sepia.book, fontSize: 1.2 }],
    [{ theme: 'bogus', lineHeight: 2 }, { lineHeight: 2 }],
    [{ theme: 'dark', fontFamily: 'Batang, serif' }, { ...THEMES.dark.book, fontFamily: 'Batang, serif' }],
  ])('navigator preferences of %j', (prefs, out) => expect(preferencesFromPrefs(prefs)).toEqual(out));
});

describe('spread start', () => {
  it.each([
    ['auto', false, undefined], ['auto', true, undefined], ['left', false, false], ['left', true, true],
    ['right', false, true], ['right', true, false],
  ])('%s rtl=%s -> %s', (choice, rtl, shift) => expect(shiftFor(choice, rtl)).toBe(shift));

  it.each([[null, 'auto'], ['left', 'left'], ['right', 'right'], ['middle', 'auto']])(
    'stored %j', (stored, choice) => expect(spreadChoiceOf(stored)).toBe(choice));
});

describe('keys', () => {
  it.each([
    ['ArrowLeft', false, 'page-prev'], ['ArrowLeft', true, 'page-next'], ['ArrowRight', true, 'page-prev'],
    ['PageUp', false, 'page-prev'], ['PageUp', true, 'page-prev'], ['PageDown', true, 'page-next'],
    ['Home', true, 'page-first'], ['End', false, 'page-last'], ['a', false, undefined],
  ])('%s rtl=%s', (key, rtl, action) => expect(keyAction(key, rtl)).toBe(action));

  it('gives the navigator one combination per key, suppressed in fields', () => {
    expect(keyboardPeripherals()).toContainEqual({ type: 'End', keyCombos: [{ keyCode: 35, suppressOnInteractiveElement: true }] });
    expect(keyboardPeripherals()).toHaveLength(6);
  });

  it.each([[false, ['warn', '넘김(next) 거절 — 책의 끝이거나 앞 넘김 처리 중']], [true, ['info', '넘김(next) 됨']], [undefined, null]])(
    'turn log %s', (result, line) => expect(turnLogLine('next', result)).toEqual(line));
});

describe('taps and swipes', () => {
  it.each([
    [25, 100, false, 0], [24, 100, false, -1], [24, 100, true, 1], [76, 100, false, 1], [76, 100, true, -1],
    [75, 100, false, 0], [50, 0, false, 0], [10, -5, false, 0],
  ])('tap at %i of %i rtl=%s', (x, w, rtl, d) => expect(tapDirection(x, w, rtl)).toBe(d));

  it.each([
    [-60, 0, 800, false, 0], [-60, 0, 300, false, 1], [-60, 0, 300, true, -1], [60, 0, 300, false, -1],
    [60, 50, 300, false, 0], [49, 0, 100, false, 0], [-75, 50, 700, false, 1], [NaN, 0, 100, false, 0],
  ])('swipe %i,%i in %i ms rtl=%s', (dx, dy, ms, rtl, d) => expect(swipeDirection(dx, dy, ms, rtl)).toBe(d));

  it.each([[5, 4, false], [6, 4, true], [0, -10, true]])('move %i,%i is a swipe: %s', (dx, dy, swipe) => expect(isSwipeMove(dx, dy)).toBe(swipe));
});

describe('jumps', () => {
  const hrefs = ['OEBPS/text/ch1.xhtml', 'OEBPS/text/ch2.xhtml', 'ch3.xhtml'];
  it.each([
    ['./text/ch2.xhtml', 'OEBPS/text/ch2.xhtml'], ['/ch3.xhtml', 'ch3.xhtml'], ['OEBPS/text/ch1.xhtml', 'OEBPS/text/ch1.xhtml'],
    ['ch9.xhtml', undefined], ['./', undefined], ['', undefined],
  ])('%s', (path, href) => expect(matchReadingOrderPath(hrefs, path)).toBe(href));

  it.each([[30, 800, 780], [0, 800, 800], [500, 800, 800], [300, 800, 600], [10, 15, 15]])(
    'vertical step pitch %i width %i', (p, w, step) => expect(verticalStep(p, w)).toBe(step));
});

describe('screens of a vertical chapter', () => {
  /** Columns `size` wide every `pitch`, the first `first` in from the near edge; `extra` pieces besides. */
  const columns = (count, { first, pitch, size }, extra = []) => [
    ...Array.from({ length: count }, (_, k) => ({ from: first + k * pitch, to: first + k * pitch + size })), ...extra,
  ];
  const shownWhole = (b, at, width) => b.from >= at - 1 && b.to <= at + width + 1;
  const cutAtStart = (b, at) => b.from < at - 1 && b.to > at + 1;

  // 草枕 at 1280 px: lines 23 px wide every 28 px after a 60 px margin, a ruby beside some of them, a
  // heading of another pitch that shifts the lines after it.
  const kusamakura = columns(40, { first: 60, pitch: 28, size: 23 }, [
    { from: 50, to: 80 }, ...Array.from({ length: 12 }, (_, k) => ({ from: 96 + k * 140, to: 107 + k * 140 })),
  ]).concat(columns(160, { first: 60 + 40 * 28 + 50, pitch: 28, size: 23 }));
  const kusamakuraEnd = Math.max(...kusamakura.map((b) => b.to)) + 60;

  it.each([
    ['lines of one pitch with ruby and a heading', kusamakura, 1280, kusamakuraEnd - 1280, 60],
    ['lines wider apart than the margin', columns(30, { first: 40, pitch: 60, size: 20 }), 500, 40 + 30 * 60 - 500 + 40, 40],
    ['a strip that ends in blank space', columns(10, { first: 10, pitch: 20, size: 15 }), 100, 400, 10],
    ['a picture wider than a screen among lines', columns(6, { first: 10, pitch: 20, size: 15 }, [{ from: 130, to: 380 }])
      .concat(columns(6, { first: 390, pitch: 20, size: 15 })), 100, 420, 10],
  ])('%s: whole columns on every screen, none skipped', (_name, boxes, width, max, margin) => {
    const starts = verticalScreenStarts(boxes, { width, max, margin, step: width });
    expect(starts[0]).toBe(0);
    expect(starts.every((s, i) => i === 0 || (s > starts[i - 1] && s <= max))).toBe(true);
    for (const at of starts) expect(boxes.filter((b) => b.to - b.from <= width && cutAtStart(b, at))).toEqual([]);
    const pieces = boxes.filter((b) => b.to - b.from <= width);
    expect(pieces.filter((b) => !starts.some((at) => shownWhole(b, at, width)))).toEqual([]);
  });

  it.each([
    // Screen 0 shows columns 0-3; column 4 leads the next screen, which starts right past column 3 (a
    // margin of 10 would cut it); the last screen ends the strip but starts with a whole column.
    ['columns', columns(10, { first: 10, pitch: 20, size: 15 }), { width: 100, max: 115, margin: 10 }, [0, 85, 110]],
    ['the margin kept where the gap allows', columns(10, { first: 10, pitch: 30, size: 10 }), { width: 100, max: 210, margin: 10 }, [0, 90, 180, 210]],
    ['no pieces: steps of the line pitch', [], { width: 100, max: 250, step: 90 }, [0, 90, 180, 250]],
    ['a strip that fits', columns(3, { first: 10, pitch: 20, size: 15 }), { width: 100, max: 0 }, [0]],
    ['blank space after the last piece', columns(4, { first: 10, pitch: 20, size: 15 }), { width: 100, max: 300 }, [0]],
  ])('%s', (_name, boxes, figures, starts) => expect(verticalScreenStarts(boxes, figures)).toEqual(starts));

  it.each([[0, 0], [83, 0], [84, 1], [85, 1], [100, 1], [110, 2], [999, 2]])(
    'offset %s is on screen %i', (pos, i) => expect(screenAtOffset([0, 85, 110], pos)).toBe(i));
});

describe('zoom', () => {
  it.each([[1, 1.25], [1.004, 1.25], [3.5, 4], [4, 4], [0.3, 0.5]])('step up from %s', (s, up) => expect(zoomStepUp(s)).toBe(up));
  it.each([[1, 0.75], [0.5, 0.5], [1.26, 1.25], [10, 4]])('step down from %s', (s, down) => expect(zoomStepDown(s)).toBe(down));
  it.each([['page', 'page'], ['width', 'width'], ['2', 2], ['0.4', 'page'], ['x', 'page'], [null, 'page'], ['', 'page']])(
    'stored %j', (text, mode) => expect(parseZoomMode(text)).toBe(mode));
  it.each([
    ['page', 100, 100, 50, 50, 1], ['width', 1000, 500, 100, 100, 2], ['width', 0, 500, 100, 100, 1], [9, 1, 1, 1, 1, 4], [0.1, 1, 1, 1, 1, 0.5],
  ])('scale of %s', (mode, W, H, w, h, s) => expect(zoomScale(mode, W, H, w, h)).toBe(s));
  it.each([['1000', 4], ['150 %', 1.5], ['abc', null], ['', null], ['10', 0.5]])('typed %j', (t, s) => expect(parseTypedZoom(t)).toBe(s));
  it('a pinch ending at 1.234 stores 1.25', () => expect(pinchEndScale(1.234)).toBeCloseTo(1.25, 10));
});

describe('opening', () => {
  it.each([['superseded', true], [new Error('superseded'), false], ['superseded ', false]])(
    'superseded %j', (f, yes) => expect(isSuperseded(f)).toBe(yes));

  it.each([['HTTP 404', 'http'], [new Error('HTTP 503'), 'http'], ['HTTP200', 'other'], ['network', 'other']])(
    'fail reason %j', (f, r) => expect(openFailReason(f)).toBe(r));

  it.each([
    ['HTTP 404', '로딩 실패 : 이 책 파일은 열 수 없습니다. 자세한 내용은 사용 가이드를 참조해 주세요.'],
    [new Error('HTTP 410'), '로딩 실패 : 이 책 파일은 열 수 없습니다. 자세한 내용은 사용 가이드를 참조해 주세요.'],
    ['HTTP 500', '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'],
    ['timeout', '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'],
    [new SyntaxError('Unexpected token'), '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'],
  ])('manifest failure %j', (f, text) => expect(manifestFailureText(f)).toBe(text));

  it.each([
    ['http://epub.localhost/tok/manifest.json', false],
    ['/books/a/manifest.json', false],
    ['https://books.example/a/manifest.json', true],
    ['file:///x/manifest.json', false],
  ])('%s remote: %s', (url, remote) => expect(isRemoteManifest(url, 'http://app.localhost/index.html')).toBe(remote));
});

describe('deep-link anchors', () => {
  it.each([
    ['0', undefined], ['12', { kind: 'position', position: 12 }], ['text/ch3.xhtml#note5', { kind: 'href', path: 'text/ch3.xhtml', fragment: 'note5' }],
    ['#x', undefined], ['', undefined], ['a.xhtml#', { kind: 'href', path: 'a.xhtml' }],
  ])('%j', (text, anchor) => expect(parseAnchor(text)).toEqual(anchor));

  it.each([
    ['http://h/m.json', { url: 'http://h/m.json', anchor: null }],
    ['http://h/m.json#7', { url: 'http://h/m.json', anchor: { kind: 'position', position: 7 } }],
    ['http://h/m.json#c.xhtml#f', { url: 'http://h/m.json', anchor: { kind: 'href', path: 'c.xhtml', fragment: 'f' } }],
  ])('split %s', (link, out) => expect(splitDeepLink(link)).toEqual(out));
});
