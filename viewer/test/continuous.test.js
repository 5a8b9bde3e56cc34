import { describe, it, expect } from 'vitest';
import {
  offsetsOf, chapterAt, visibleRange, loadWindow, clampScroll, scrollPosition, scrollForPlace, scrollForPage,
  scrollAfterResize,
} from '../src/features/continuous/geometry.js';
import { createChapterTexts } from '../src/features/continuous/texts.js';

// Five chapters; the third has no document (height 0), as a chapter that cannot be read.
const heights = [1000, 500, 0, 2000, 300];
const VIEW = 400;

describe('continuous view geometry', () => {
  it('stacks chapters one after another', () => {
    expect(offsetsOf(heights)).toEqual([0, 1000, 1500, 1500, 3500, 3800]);
  });

  it.each([
    [0, 0], [999, 0], [1000, 1], [1499, 1], [1500, 3], [3499, 3], [3500, 4], [3799, 4], [3800, -1],
  ])('the chapter at %i is %i (an empty chapter holds no place)', (y, i) => expect(chapterAt(heights, y)).toBe(i));

  it.each([
    ['the top', 0, [0, 0], [0, 1]],
    ['across two chapters', 800, [0, 1], [0, 1, 2]],
    ['past an empty chapter', 1300, [1, 3], [0, 1, 2, 3, 4]],
    ['the end', 3400, [3, 4], [2, 3, 4]],
  ])('at %s the view meets chapters %j and loads %j', (_name, top, range, loads) => {
    expect(visibleRange(heights, top, VIEW)).toEqual(range);
    expect(loadWindow(heights, top, VIEW)).toEqual(loads);
  });

  it('loads nothing while no chapter has a height', () => {
    expect(loadWindow([0, 0], 0, VIEW)).toEqual([]);
  });

  it.each([
    ['the start', 0, { page: 1, total: 10, index: 0, progression: 0 }],
    ['half way into the first chapter', 500, { page: 2, total: 10, index: 0, progression: 0.5 }],
    ['the start of the fourth chapter', 1500, { page: 4, total: 10, index: 3, progression: 0 }],
    ['the end', 3400, { page: 9, total: 10, index: 3, progression: 0.95 }],
  ])('the position at %s', (_name, top, pos) => {
    const p = scrollPosition(heights, top, VIEW);
    expect({ ...p, progression: Math.round(p.progression * 100) / 100 }).toEqual(pos);
  });

  it('follows the height of a book of one chapter; the last page ends at its end', () => {
    const one = [1000];
    expect(scrollPosition(one, 0, VIEW)).toMatchObject({ page: 1, total: 3 });
    const end = clampScroll(Infinity, one, VIEW);
    expect(end).toBe(600);
    expect(scrollPosition(one, end, VIEW)).toMatchObject({ page: 2, total: 3, progression: 0.6 });
    expect(scrollPosition([], 0, VIEW)).toEqual({ page: 1, total: 1, index: -1, progression: 0 });
  });

  it('goes to places and pages, within the strip', () => {
    expect(scrollForPlace(heights, 3, 0.25)).toBe(2000);
    expect(scrollForPlace(heights, 0, undefined)).toBe(0);
    expect([0, 1, 2.6, 99].map((n) => scrollForPage(n, 10, VIEW))).toEqual([0, 0, 800, 3600]);
    expect([-50, 100, 9999].map((y) => clampScroll(y, heights, VIEW))).toEqual([0, 100, 3400]);
  });

  it.each([
    ['a chapter wholly above the view grows: the view moves with it', 0, 1000, 1200, 1500, 1700],
    ['a chapter not measured yet, just above the view, moves it too', 2, 0, 300, 1500, 1800],
    ['the chapter in view grows: the view stays', 1, 500, 800, 1200, 1200],
    ['a chapter below the view grows: the view stays', 4, 300, 600, 100, 100],
  ])('%s', (_name, i, oldH, newH, top, after) => {
    expect(scrollAfterResize(heights, i, oldH, newH, top)).toBe(after);
  });
});

describe('chapter texts of the continuous view', () => {
  const reader = (sizes) => {
    const reads = [];
    return { reads, read: async (i) => { reads.push(i); return sizes[i] === null ? null : 'x'.repeat(sizes[i]); } };
  };

  it('reads a chapter once while the texts fit, and lets the least recently asked for go beyond the bound', async () => {
    const { reads, read } = reader([400, 400, 400, null, 400]);
    const texts = createChapterTexts(read, 1000);
    expect(await texts.text(0)).toHaveLength(400);
    expect(await texts.text(1)).toHaveLength(400);
    expect(await Promise.all([texts.text(0), texts.text(3)])).toEqual(['x'.repeat(400), null]);
    expect(texts.full()).toBe(false);
    // 1,200 characters: chapter 1, the least recently asked for, goes; chapter 3 holds nothing and stays.
    await texts.text(2);
    expect(texts.full()).toBe(true);
    await texts.text(0);
    await texts.text(3);
    await texts.text(1);
    expect(reads).toEqual([0, 1, 3, 2, 1]);
    // Read again, chapter 1 made chapter 2 go; chapter 4 makes chapter 0 go, and 1 and 4 stay.
    await texts.text(4);
    await texts.text(1);
    await texts.text(4);
    expect(reads).toEqual([0, 1, 3, 2, 1, 4]);
    await texts.text(0);
    expect(reads).toEqual([0, 1, 3, 2, 1, 4, 0]);
  });
});
