import { describe, it, expect } from 'vitest';
import { parseSavedLocation, savedFromLocator, shouldAskResume } from '../src/features/places/saved.js';
import { parseScraps, bookmarkIndex, toggleBookmark, removeBookmarksAt, scrapLabel } from '../src/features/places/scraps.js';
import { NONE, WAITING, SHOWN, afterMove, maySavePlace, questionText } from '../src/features/places/resume-rule.js';
import { tocFromLinks, tocFromManifest, flattenToc, currentTocIndex, chapterIndexer } from '../src/features/places/toc-entries.js';
import { sameChapter } from '../src/core/text/index.js';

describe('stored places', () => {
  it.each([
    [null, null],
    ['', null],
    ['{not json', null],
    ['[{"href":"a"}]', null],
    ['"a.xhtml"', null],
    ['{"href":""}', null],
    ['{"href":3}', null],
    ['{"href":"a.xhtml"}', { href: 'a.xhtml', progression: 0 }],
    ['{"href":"a.xhtml","type":"text/html","progression":0.5,"position":7,"at":12}',
      { href: 'a.xhtml', type: 'text/html', progression: 0.5, position: 7, at: 12 }],
    ['{"href":"a.xhtml","type":5,"progression":"0.5","position":null,"at":"x"}', { href: 'a.xhtml', progression: 0 }],
  ])('parseSavedLocation(%j)', (text, place) => expect(parseSavedLocation(text)).toEqual(place));

  it('is made from a reading locator', () => {
    const place = savedFromLocator({ href: 'c2.xhtml', locations: { progression: 0.25, position: 9 } }, 1000);
    expect(place).toEqual({ href: 'c2.xhtml', type: 'application/xhtml+xml', progression: 0.25, position: 9, at: 1000 });
    expect(savedFromLocator({ href: 'c2.xhtml', type: 'text/html', locations: {} }, 5))
      .toEqual({ href: 'c2.xhtml', type: 'text/html', progression: 0, at: 5 });
    expect(savedFromLocator(null)).toBe(null);
  });

  it.each([
    ['no place', null, 'c1.xhtml', false],
    ['the very start', { href: 'c1.xhtml', position: 1, progression: 0.005 }, 'c1.xhtml', false],
    ['a little way into the first chapter', { href: 'c1.xhtml', position: 1, progression: 0.02 }, 'c1.xhtml', true],
    ['a later position', { href: 'c1.xhtml', position: 2, progression: 0 }, 'c1.xhtml', true],
    ['the start of the second chapter', { href: 'c2.xhtml', position: 5, progression: 0 }, 'c1.xhtml', true],
    ['another chapter without a position', { href: 'c2.xhtml', progression: 0 }, 'c1.xhtml', true],
    ['another chapter, no first chapter known', { href: 'c2.xhtml', progression: 0 }, undefined, false],
  ])('shouldAskResume: %s', (_name, place, first, ask) => expect(shouldAskResume(place, first)).toBe(ask));
});

describe('the resume question', () => {
  // A long book is still being counted when the reader turns: the stored place must survive until the
  // question has been shown and answered.
  it.each([
    ['no question', NONE, NONE, true],
    ['a question not yet shown', WAITING, WAITING, false],
    ['a question on screen', SHOWN, NONE, false],
  ])('a move with %s', (_name, before, after, savesBefore) => {
    expect(afterMove(before)).toBe(after);
    expect(maySavePlace(before)).toBe(savesBefore);
  });

  it('keeps the stored place through turns made before the question could show', () => {
    let q = WAITING;
    for (let i = 0; i < 5; i++) { q = afterMove(q); expect(maySavePlace(q)).toBe(false); }
    q = SHOWN;
    expect(maySavePlace(afterMove(q))).toBe(true);
  });

  it.each([
    [undefined, false, null],
    [0, true, null],
    [6853, false, '마지막으로 읽던 ≈6853쪽 근처에서 이어볼까요?'],
    [6853, true, '마지막으로 읽던 6853쪽 근처에서 이어볼까요?'],
  ])('names page %j (all counted: %j)', (page, known, text) => expect(questionText(page, known)).toBe(text));
});

describe('bookmarks', () => {
  const at = (href, position, progression = 0) => ({ href, locations: { progression, position } });

  it('keeps the list in order of position, a new one after those of equal position, and toggles', () => {
    let list = [];
    list = toggleBookmark(list, at('c3.xhtml', 30), 1);
    list = toggleBookmark(list, at('c1.xhtml', 4), 2);
    list = toggleBookmark(list, at('c0.xhtml', undefined), 3);
    list = toggleBookmark(list, at('c1b.xhtml', 4, 0.9), 4);
    expect(list.map((b) => b.at)).toEqual([3, 2, 4, 1]);
    expect(bookmarkIndex(list, { href: 'c1.xhtml', position: 4 })).toBe(1);
    expect(bookmarkIndex(list, { href: 'c0.xhtml' })).toBe(0);
    expect(bookmarkIndex(list, { href: 'c1.xhtml' })).toBe(-1);
    // pressing the button again at a marked place removes that bookmark
    list = toggleBookmark(list, at('c1.xhtml', 4, 0.5), 5);
    expect(list.map((b) => b.at)).toEqual([3, 4, 1]);
    expect(toggleBookmark(list, null, 6)).toBe(list);
  });

  it('deletes every bookmark saved in the same millisecond', () => {
    const list = parseScraps(JSON.stringify([
      { href: 'a', position: 1, at: 7 }, { href: 'b', position: 2, at: 7 }, { href: 'c', position: 3, at: 8 },
    ]));
    expect(removeBookmarksAt(list, 7).map((b) => b.href)).toEqual(['c']);
  });

  it.each([
    ['not JSON', '{', []],
    ['not a list', '{"href":"a"}', []],
    ['entries that are no place are left out', '[{"href":"a","at":1},null,{"x":1},"b"]', [{ href: 'a', progression: 0, at: 1 }]],
  ])('reads a stored list that is %s', (_name, text, list) => expect(parseScraps(text)).toEqual(list));

  it.each([
    [undefined, 10, true, '쪽 계산 중…'],
    [0, 10, true, '쪽 계산 중…'],
    [3, 10, true, '3 / 10쪽'],
    [3, 10, false, '≈3 / 10쪽'],
  ])('label of page %s of %s (final %s)', (page, total, known, label) => expect(scrapLabel(page, total, known)).toBe(label));
});

describe('table of contents', () => {
  const link = (title, href, children) => ({ title, href, children: children ? { items: children } : undefined });
  const toc = tocFromLinks([
    link('Cover', 'cover.xhtml'),
    link('', 'c1.xhtml', [link('One A', 'c1.xhtml#a'), link('One B', 'c1.xhtml#b')]),
    link('Two', 'c2.xhtml', [link('Two A', 'c2.xhtml#a', [link('deep', 'c2.xhtml#d')])]),
    link('Four', 'c4.xhtml'),
  ]);
  const flat = flattenToc(toc);
  const chapters = ['cover.xhtml', 'c1.xhtml', 'c2.xhtml', 'c3.xhtml', 'c4.xhtml'];
  const chapterOf = (e) => chapters.indexOf(e.href.split('#')[0]);

  it('flattens nested entries in reading order with their depth; an untitled entry shows its href', () => {
    expect(flat.map(({ entry, depth }) => `${depth}:${entry.title}`))
      .toEqual(['0:Cover', '0:c1.xhtml', '1:One A', '1:One B', '0:Two', '1:Two A', '2:deep', '0:Four']);
  });

  it.each([
    ['the cover', 0, () => true, 'Cover'],
    ['a chapter whose sections all start on or before the screen', 1, () => true, 'One B'],
    ['a chapter whose second section lies after the screen', 1, (e) => !e.href.endsWith('#b'), 'One A'],
    ['a chapter without entries of its own', 3, () => true, 'deep'],
    ['the last chapter', 4, () => true, 'Four'],
    ['no known place', -1, () => true, undefined],
  ])('marks the entry of %s', (_name, chapter, before, title) => {
    const i = currentTocIndex(flat, chapter, chapterOf, before);
    expect(i < 0 ? undefined : flat[i].entry.title).toBe(title);
  });

  it('keeps a manifest entry without an href as a heading over its children, to any depth', () => {
    const entries = tocFromManifest([
      { title: 'Section IV', href: 's04.xhtml#a', children: [
        { title: 'Isaacs', children: [{ title: 'Clover', href: 's04.xhtml#b', children: [{ title: 'I.', href: 's04.xhtml#c' }] }] },
        { title: ' ', children: [{ title: 'Lifted', href: 's04.xhtml#d' }] },
        { title: 'Empty heading' },
        { href: 's05.xhtml' },
        'not an entry',
        null,
      ] },
    ], (item) => ({ href: item.href, hasChildren: 'children' in item && item.children !== undefined }));
    const flat = flattenToc(entries).map(({ entry, depth }) => `${depth}:${entry.title}:${entry.heading ? 'heading' : entry.link.href}`);
    expect(flat).toEqual(['0:Section IV:s04.xhtml#a', '1:Isaacs:heading', '2:Clover:s04.xhtml#b', '3:I.:s04.xhtml#c',
      '1:Lifted:s04.xhtml#d', '1:Empty heading:heading', '1:s05.xhtml:s05.xhtml']);
    // A link is made of the entry alone; its children are entries of their own.
    expect(entries[0].link.hasChildren).toBe(false);
    // A heading is never the entry the reader is in.
    const chapterOf = (e) => (e.href ? ['s04.xhtml', 's05.xhtml'].indexOf(e.href.split('#')[0]) : -1);
    expect(currentTocIndex(flattenToc(entries), 1, chapterOf)).toBe(6);
    expect(tocFromManifest(undefined, () => null)).toEqual([]);
  });

  it('finds the chapter of an entry as a pass over the chapters would, with one look-up per entry', () => {
    const hrefs = ['OEBPS/cover.xhtml', 'OEBPS/text/1.xhtml', 'OEBPS/text/11.xhtml', 'OEBPS/%E6%9C%AC.xhtml'];
    const chapterOf = chapterIndexer(hrefs);
    for (const [href, i] of [
      ['OEBPS/text/1.xhtml#a', 1], ['OEBPS/text/11.xhtml', 2], ['text/11.xhtml#b', 2], ['1.xhtml', 1],
      ['OEBPS/本.xhtml', 3], ['other.xhtml', -1], ['', -1], [undefined, -1], ['#only', -1],
    ]) {
      expect(chapterOf(href), String(href)).toBe(i);
      expect(i, String(href)).toBe(href ? hrefs.findIndex((h) => sameChapter(h, href)) : -1);
    }
    // A contents list naming each of 3,000 chapters by its own href never compares it with the others.
    const many = Array.from({ length: 3000 }, (_, k) => `text/c${k}.xhtml`);
    let compared = 0;
    const counted = chapterIndexer(many, (a, b) => { compared++; return sameChapter(a, b); });
    expect(many.map((h) => counted(`${h}#top`))).toEqual(many.map((_, k) => k));
    expect(compared).toBe(0);
  });

  it('marks the outline entry of a page: the last one starting at or before it', () => {
    const outline = flattenToc([
      { title: 'A', page: 1, children: [{ title: 'A1', page: 2 }] }, { title: 'B', page: 5 }, { title: 'C', page: 9 },
    ]);
    const titleAt = (page) => outline[currentTocIndex(outline, page, (e) => e.page)]?.entry.title;
    expect([1, 2, 4, 5, 8, 9, 20].map(titleAt)).toEqual(['A', 'A1', 'A1', 'B', 'B', 'C', 'C']);
  });
});
