import { describe, it, expect } from 'vitest';
import { chapterHits, positionIndexAt, snippetAt, splitSnippet, quoteAt } from '../src/features/search/hits.js';
import { searchBook, chapterSearchText } from '../src/features/search/book.js';
import { searchDecorations, frameSearchDecorations } from '../src/features/search/decorate.js';

const entries = (href, k, first = 1) => Array.from({ length: k }, (_, i) => ({ href, locations: { position: first + i } }));
const xhtml = (body, head = '') => `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>whale title</title>${head}</head><body>${body}</body></html>`;

describe('hits in a chapter', () => {
  it.each([
    ['the start', 0, 1000, 10, 0],
    ['the middle of ten positions', 500, 1000, 10, 5],
    ['the very end', 999, 1000, 10, 9],
    ['an empty text', 0, 0, 3, 0],
    ['one position', 700, 1000, 1, 0],
  ])('a hit at %s falls on its share of the positions', (_name, d, n, k, index) => expect(positionIndexAt(d, n, k)).toBe(index));

  it('stops at the limit, never overlaps, and takes snippets from the text as read', () => {
    const text = 'aaaa '.repeat(150);
    const hits = chapterHits(text, 'aa', entries('c.xhtml', 4), 100);
    expect(hits).toHaveLength(100);
    expect(chapterHits('aaaa', 'aa', entries('c', 1))).toHaveLength(2);
    const [first] = chapterHits(`0123456789Whale\n\n  rest of it`, 'whale', entries('c', 2, 7));
    expect(first).toEqual({ position: 7, snippet: '0123456789Whale rest of it' });
  });

  it('cuts 30 characters either side of a hit', () => {
    const text = `${'x'.repeat(50)}NEEDLE${'y'.repeat(50)}`;
    expect(snippetAt(text, 50, 6)).toBe(`${'x'.repeat(30)}NEEDLE${'y'.repeat(30)}`);
  });

  it.each([
    ['The Whale and the whale', 'whale', { before: 'The ', match: 'Whale', after: ' and the whale' }],
    ['nothing here', 'whale', { before: 'nothing here', match: '', after: '' }],
  ])('marks the first occurrence in %j', (snippet, query, parts) => expect(splitSnippet(snippet, query)).toEqual(parts));
});

describe('searching a book', () => {
  const book = (chapters) => ({
    readingOrder: Object.keys(chapters).map((href) => ({ href })),
    read: async (href) => {
      const c = chapters[href];
      if (c instanceof Error) throw c;
      return c;
    },
  });

  it('reads chapters in order, skips those without positions or unreadable, and stops at 100 hits', async () => {
    const b = book({
      'a.xhtml': xhtml('<p>no hit</p>'),
      'nopos.xhtml': xhtml('<p>whale whale</p>'),
      'broken.xhtml': new Error('HTTP 404'),
      'many.xhtml': xhtml(`<p>${'whale '.repeat(150)}</p>`),
      'later.xhtml': xhtml('<p>whale</p>'),
    });
    const positions = [...entries('a.xhtml', 2), ...entries('broken.xhtml', 1, 3), ...entries('many.xhtml', 10, 4), ...entries('later.xhtml', 1, 14)];
    const hits = await searchBook('  Whale ', { ...b, positions });
    expect(hits).toHaveLength(100);
    expect(new Set(hits.map((h) => h.position)).has(14)).toBe(false);
    expect(hits[0].position).toBe(4);
    expect(hits[99].position).toBeGreaterThan(4);
  });

  it.each([
    ['a blank query', '   '],
    ['an empty query', ''],
  ])('gives no hits for %s', async (_name, query) => {
    expect(await searchBook(query, { ...book({ 'a.xhtml': xhtml('<p>x</p>') }), positions: entries('a.xhtml', 1) })).toEqual([]);
  });

  it('reads the body of a chapter, also one the XML parser refuses', async () => {
    expect(chapterSearchText(xhtml('<p>body text</p>', '<style>p{color:whale}</style>'))).toBe('body text');
    const nbsp = xhtml('<p>a&nbsp;whale in&nbsp;text</p>');
    const text = chapterSearchText(nbsp);
    expect(text).toContain('whale in');
    expect(text).not.toMatch(/error/i);
    const hits = await searchBook('whale', { ...book({ 'n.xhtml': nbsp }), positions: entries('n.xhtml', 1) });
    expect(hits).toHaveLength(1);
  });

  it('stops when it is no longer the newest search', async () => {
    let reads = 0;
    const chapters = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`c${i}.xhtml`, xhtml('<p>whale</p>')]));
    const b = book(chapters);
    const positions = Object.keys(chapters).flatMap((h, i) => entries(h, 1, i + 1));
    const hits = await searchBook('whale', {
      ...b, positions, read: (h) => { reads++; return b.read(h); }, current: () => reads < 3,
    });
    expect(hits.length).toBeLessThan(3);
    expect(reads).toBeLessThan(8);
  });

  it('aborts the chapters still being read ahead once it has its 100 hits, and follows the caller\'s signal', async () => {
    const chapters = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`c${i}.xhtml`, xhtml(`<p>${'whale '.repeat(60)}</p>`)]));
    const positions = Object.keys(chapters).flatMap((h, i) => entries(h, 1, i + 1));
    const signals = new Map();
    // The first two chapters answer at once; the rest only when they are aborted.
    const read = (href, signal) => {
      signals.set(href, signal);
      if (href === 'c0.xhtml' || href === 'c1.xhtml') return chapters[href];
      return new Promise((_, reject) => signal.addEventListener('abort', () => reject(signal.reason), { once: true }));
    };
    const caller = new AbortController();
    const hits = await searchBook('whale', { readingOrder: Object.keys(chapters).map((href) => ({ href })), positions, read, signal: caller.signal });
    expect(hits).toHaveLength(100);
    expect(signals.size).toBeGreaterThan(2);
    expect([...signals.values()].every((s) => s.aborted)).toBe(true);

    const later = new AbortController();
    const searching = searchBook('whale', { readingOrder: [{ href: 'c5.xhtml' }], positions, read, signal: later.signal });
    await expect.poll(() => signals.get('c5.xhtml')?.aborted).toBe(false);
    later.abort();
    expect(await searching).toEqual([]);
  });
});

describe('marks of the chapter on screen', () => {
  it('are at most 50 highlight decorations with the occurrence and 32 characters of context', () => {
    const text = `${'a'.repeat(40)}Whale${'b'.repeat(40)} ${'whale '.repeat(60)}`;
    const list = searchDecorations('ch1.xhtml', text, 'whale');
    expect(list).toHaveLength(50);
    expect(list[0]).toEqual({
      id: 'sr-0',
      locator: {
        href: 'ch1.xhtml', type: 'application/xhtml+xml', locations: { fragments: [] },
        text: { highlight: 'Whale', before: 'a'.repeat(32), after: 'b'.repeat(32) },
      },
      style: { type: 'highlight', tint: '#ffd54a' },
    });
    expect(list[49].id).toBe('sr-49');
    expect(quoteAt('abc', 0, 1)).toEqual({ highlight: 'a', before: '', after: 'bc' });
  });
});

describe('ruby readings', () => {
  // The first line of a Japanese novel with furigana: the readings stand in rt (and rp for the brackets).
  const RUBY = '<p id="l1"><ruby>山路<rp>(</rp><rt>やまみち</rt><rp>)</rp></ruby>を登りながら、こう考えた。</p>'
    + '<p><ruby>智<rt>ち</rt></ruby>に働けば角が立つ。<ruby>山路<rt>やまみち</rt></ruby>を登りながら</p>';

  it('are left out of the searched text and the snippets', async () => {
    const chapter = xhtml(RUBY);
    expect(chapterSearchText(chapter)).toBe('山路を登りながら、こう考えた。智に働けば角が立つ。山路を登りながら');
    const hits = await searchBook('山路を登りながら', { readingOrder: [{ href: 'k.xhtml' }], positions: entries('k.xhtml', 1), read: async () => chapter });
    expect(hits.map((h) => h.snippet)).toEqual([
      '山路を登りながら、こう考えた。智に働けば角が立つ。山路を登りながら',
      '山路を登りながら、こう考えた。智に働けば角が立つ。山路を登りながら',
    ]);
  });

  it('stay inside the marks, which the navigator finds in the element that holds each hit', () => {
    const doc = new DOMParser().parseFromString(xhtml(RUBY), 'application/xhtml+xml');
    const marks = frameSearchDecorations('k.xhtml', doc, '山路を登りながら');
    expect(marks).toHaveLength(2);
    // Each mark's element, found by its selector, holds the quote (reading included) with the quoted
    // context on either side, at the hit and nowhere else.
    const placed = marks.map(({ locator }) => {
      const el = doc.querySelector(locator.locations.cssSelector);
      const { highlight, before, after } = locator.text;
      const text = el.textContent;
      const at = text.indexOf(before + highlight + after);
      expect(at).toBeGreaterThanOrEqual(0);
      return { el, highlight, start: at + before.length };
    });
    expect(placed[0].el).toBe(doc.getElementById('l1'));
    expect(placed[0]).toMatchObject({ highlight: '山路(やまみち)を登りながら', start: 0 });
    expect(placed[1].el).toBe(doc.getElementsByTagName('p')[1]);
    expect(placed[1]).toMatchObject({ highlight: '山路やまみちを登りながら', start: '智ちに働けば角が立つ。'.length });
    expect(marks.map((m) => m.id)).toEqual(['sr-0', 'sr-1']);
  });
});
