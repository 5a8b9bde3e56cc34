import { describe, it, expect } from 'vitest';
import {
  layoutSignature, averageScreensPerPosition, estimates, totalScreens, screensBefore, allKnown, columnsOf,
  pagesOfScreen, screenOfProgression, screensFromMetrics, screenOfPage, progressionOfScreen, positionIndexOfScreen,
  fixedChapterOfPage, pageDisplay, pageOfChapterPlace, pageCacheKey, cachedCounts, longestBlockLength, settledSize,
  fixAtEstimates,
} from '../src/features/pages/counts.js';

const U = undefined;

describe('derived numbers', () => {
  it.each([
    ['nothing known: one screen per position', [U, U], [3, 5], 1, [3, 5]],
    ['known counts set the average for the rest', [6, U], [3, 5], 2, [6, 10]],
    ['an estimate is at least 1', [1, U], [10, 1], 0.1, [1, 1]],
    ['estimates round to the nearest whole', [5, U, U], [2, 3, 1], 2.5, [5, 8, 3]],
  ])('%s', (_n, counts, positions, avg, est) => {
    expect(averageScreensPerPosition(counts, positions)).toBe(avg);
    expect(estimates(counts, positions)).toEqual(est);
  });

  it('fixes the chapters that could not be laid out at estimates that do not depend on the order counted', () => {
    // Chapters 1 and 3 cannot be laid out; 0, 2 and 4 are counted in some order around them.
    const positions = [2, 10, 4, 6, 2];
    const measured = { 0: 4, 2: 12, 4: 4 };
    const totals = new Set();
    for (const order of [[0, 1, 2, 3, 4], [4, 3, 2, 1, 0], [1, 3, 0, 2, 4], [2, 1, 4, 3, 0]]) {
      const counts = Array(5).fill(U);
      const givenUp = [];
      for (const i of order) if (i in measured) counts[i] = measured[i]; else givenUp.push(i);
      fixAtEstimates(counts, positions, givenUp);
      expect(counts).toEqual([4, 25, 12, 15, 4]);
      totals.add(totalScreens(counts));
    }
    expect(totals.size).toBe(1);
    // A chapter the live frame has counted meanwhile keeps its count.
    const counts = [4, 7, 12, U, 4];
    fixAtEstimates(counts, positions, [1, 3]);
    expect(counts).toEqual([4, 7, 12, 9, 4]);
  });

  it('totals and screens before a chapter', () => {
    expect(totalScreens([3, 4, 5])).toBe(12);
    expect(totalScreens([])).toBe(1);
    expect(screensBefore([3, 4, 5], 2)).toBe(7);
    expect(screensBefore([3, 4, 5], 0)).toBe(0);
  });

  it.each([
    [[1, 2], 2, true], [[1, U], 2, false], [[1, 0], 2, false], [[1, NaN], 2, false], [[], 0, false], [[1], 2, false],
  ])('all known %j of %i chapters: %s', (counts, n, yes) => expect(allKnown(counts, n)).toBe(yes));

  it.each([
    [{ columnCount: 2 }, 2],
    [{ columnCount: 1 }, 1],
    [{ columnCount: 2, scroll: true }, 1],
    [{ columnCount: 2, continuous: true }, 1],
    [{ columnCount: 2, fixed: true }, 1],
  ])('columns of %j: %i', (s, n) => expect(columnsOf(s)).toBe(n));

  it.each([
    [{ fontSize: 1.2, lineHeight: undefined, columnCount: 2, scroll: false }, 1280, 800, '1.2||2|false|1280|800'],
    [undefined, 1024, 700, '||||1024|700'],
  ])('layout signature %j', (settings, w, h, sig) => expect(layoutSignature(settings, w, h)).toBe(sig));
});

describe('pages of screens', () => {
  it.each([[0, 1, 1, 1], [0, 2, 1, 2], [2, 2, 5, 6], [3, 1, 4, 4]])('screen %i in %i columns: pages %i-%i', (s, c, first, last) => {
    expect(pagesOfScreen(s, c)).toEqual({ first, last });
  });

  it.each([
    [0.5, 1, 0], [0, 4, 0], [0.5, 4, 2], [0.99, 4, 3], [1, 4, 3], [1.5, 4, 3], [-1, 4, 0], [NaN, 4, 0],
  ])('progression %f of %i screens is screen %i', (p, S, s) => expect(screenOfProgression(p, S)).toBe(s));

  it.each([
    ['paginated', 'paginated', { scrollWidth: 6400, innerWidth: 1280, scrollLeft: 2560 }, { S: 5, cur: 2 }],
    ['paginated, right to left', 'paginated', { scrollWidth: 3840, innerWidth: 1280, scrollLeft: -1280 }, { S: 3, cur: 1 }],
    ['paginated, rounding a near width', 'paginated', { scrollWidth: 3850, innerWidth: 1280, scrollLeft: 0 }, { S: 3, cur: 0 }],
    ['paginated, narrower than the frame', 'paginated', { scrollWidth: 0, innerWidth: 1280, scrollLeft: 0 }, { S: 1, cur: 0 }],
    ['scroll mode', 'scroll', { scrollHeight: 2000, innerHeight: 700, scrollTop: 650 }, { S: 3, cur: 1 }],
    ['scroll mode, shorter than the frame', 'scroll', { scrollHeight: 500, innerHeight: 700, scrollTop: 0 }, { S: 1, cur: 0 }],
    ['vertical at the start', 'vertical', { scrollWidth: 3000, innerWidth: 800, scrollLeft: 0, step: 780 }, { S: 4, cur: 0 }],
    ['vertical at the end (negative offsets)', 'vertical', { scrollWidth: 3000, innerWidth: 800, scrollLeft: -2199, step: 780 }, { S: 4, cur: 3 }],
    ['vertical one step in', 'vertical', { scrollWidth: 3000, innerWidth: 800, scrollLeft: -780, step: 780 }, { S: 4, cur: 1 }],
    ['vertical that fits', 'vertical', { scrollWidth: 800, innerWidth: 800, scrollLeft: 0, step: 780 }, { S: 1, cur: 0 }],
  ])('%s', (_n, mode, m, out) => expect(screensFromMetrics(mode, m)).toEqual(out));
});

describe('the page box', () => {
  it('a chapter of 3 positions showing 5 screens in two columns', () => {
    const book = { counts: [5], positions: [3], chapter: 0, columns: 2 };
    expect(pageDisplay({ ...book, screen: 0 })).toEqual({ page: 1, total: 10 });
    expect(pageDisplay({ ...book, screen: 1 })).toEqual({ page: 3, total: 10 });
  });

  it('counts pages across chapters and shows nothing while a count is missing', () => {
    expect(pageDisplay({ counts: [4, 2, 3], positions: [1, 1, 1], chapter: 2, screen: 1, columns: 1 })).toEqual({ page: 8, total: 9 });
    expect(pageDisplay({ counts: [4, U, 3], positions: [1, 1, 1], chapter: 0, screen: 0, columns: 1 })).toBeNull();
  });

  it('places a stored place by the estimates, nothing while no count is known', () => {
    const book = { counts: [4, U, 3], positions: [2, 2, 1], columns: 2 };
    // 7 screens over 3 positions: chapter 1 is estimated at round(2 × 7/3) = 5 screens; 0.5 is its screen 2
    expect(pageOfChapterPlace(book, 1, 0.5)).toBe((4 + 2) * 2 + 1);
    expect(pageOfChapterPlace(book, 0, 0)).toBe(1);
    expect(pageOfChapterPlace({ ...book, counts: [U, U, U] }, 1, 0.5)).toBeUndefined();
    expect(pageOfChapterPlace(book, -1, 0.5)).toBeUndefined();
  });
});

describe('jumping to a page', () => {
  const counts = [3, 2, 4];
  it.each([
    ['page 1', 1, 1, { chapter: 0, screen: 0, S: 3 }],
    ['page 4 of two columns is screen 2', 4, 2, { chapter: 0, screen: 1, S: 3 }],
    ['0 goes to the first page', 0, 1, { chapter: 0, screen: 0, S: 3 }],
    ['a fraction is rounded', 4.4, 1, { chapter: 1, screen: 0, S: 2 }],
    ['the last screen of a chapter', 5, 1, { chapter: 1, screen: 1, S: 2 }],
    ['above the last page goes to the last screen', 99, 2, { chapter: 2, screen: 3, S: 4 }],
  ])('%s', (_n, n, columns, out) => expect(screenOfPage(n, counts, columns)).toEqual(out));

  it.each([
    [0, 3, false, 0], [1, 3, false, 0.5], [2, 3, false, 1], [0, 1, false, 0], [1, 4, true, 0.25], [3, 4, true, 0.75],
  ])('screen %i of %i (scrolled %s) starts at progression %f', (s, S, scrolled, p) => {
    expect(progressionOfScreen(s, S, scrolled)).toBe(p);
  });

  it.each([[0, 4, 10, 0], [1, 4, 10, 2], [3, 4, 10, 7], [3, 4, 2, 1], [0, 1, 0, 0]])('screen %i of %i over %i positions is index %i', (s, S, k, i) => {
    expect(positionIndexOfScreen(s, S, k)).toBe(i);
  });

  it.each([[0, 5, 1], [2.6, 5, 3], [9, 5, 5]])('fixed layout page %f of %i chapters is chapter %i', (n, c, out) => {
    expect(fixedChapterOfPage(n, c)).toBe(out);
  });
});

describe('the stored counts', () => {
  const sig = '1||2|false|1280|800|1280x716';
  it('keys by book id and the first 16 characters of the book key', () => {
    expect(pageCacheKey('urn:x', '0123456789abcdef0123')).toBe('screens:urn:x:0123456789abcdef');
    expect(pageCacheKey('urn:x', '')).toBe('screens:urn:x:');
  });

  it.each([
    ['a fitting entry', { sig, counts: [2, 3] }, [2, 3]],
    ['another signature', { sig: `${sig}x`, counts: [2, 3] }, null],
    ['one entry short', { sig, counts: [2] }, null],
    ['a count below 1', { sig, counts: [2, 0] }, null],
    ['a count that is no number', { sig, counts: [2, '3'] }, null],
    ['no counts list', { sig }, null],
  ])('%s', (_n, entry, out) => expect(cachedCounts(JSON.stringify(entry), sig, 2)).toEqual(out));

  it.each([null, '', '{not json', 'null', '[]'])('ignores unreadable text %j', (text) => {
    expect(cachedCounts(text, sig, 2)).toBeNull();
  });
});

describe('longestBlockLength', () => {
  const para = (n) => `<p class="x">${'a'.repeat(n)}</p>`;
  it.each([
    ['a short text is 0', para(100), 0],
    ['paragraphs each short', para(20000).repeat(3), 20000],
    ['one paragraph of 60,000 characters with inline tags', `<P>${'b'.repeat(30000)}<i>${'c'.repeat(30000)}</i></P>`, 60000],
    ['split at table cells and headings', `<table><tr><td>${'d'.repeat(30000)}</td><td>${'e'.repeat(25000)}</td></tr></table><h2>x</h2>`, 30000],
    ['a tag not in the list does not cut', `<span>${'f'.repeat(30000)}</span><span>${'g'.repeat(30000)}</span>`, 60000],
  ])('%s', (_n, text, out) => expect(longestBlockLength(text)).toBe(out));
});

describe('waiting for a settled frame size', () => {
  const r = (w, h = 700) => ({ w, h });
  it.each([
    ['one read is not enough', [r(1280)], { done: false }],
    ['two equal reads settle', [r(1000), r(1280), r(1280)], { done: true, size: r(1280) }],
    ['equal reads without width do not settle', [r(0), r(0)], { done: false }],
    ['after 16 reads the last size', [...Array(15).fill(0).map((_, i) => r(1000 + i)), r(1300)], { done: true, size: r(1300) }],
    ['after 16 reads without width: none', Array(16).fill(r(0)), { done: true, size: null }],
  ])('%s', (_n, reads, out) => expect(settledSize(reads)).toEqual(out));
});
