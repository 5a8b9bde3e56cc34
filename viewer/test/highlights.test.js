import { describe, it, expect, vi, beforeEach } from 'vitest';
import {
  parseHighlights, indexHighlights, sortHighlights, samePassage, findSamePassage, toggleHighlight, newHighlightId,
  removeHighlight, renameHighlight, shortenText, highlightLabel, filterHighlights, colorIndex, storedColor,
  highlightLocator, wordAt, placeMenu, isLongPress,
} from '../src/features/highlights/list.js';
import { commitHighlights, hl, NOT_SAVED, setHighlights } from '../src/features/highlights/store.js';
import { setShownBook } from '../src/core/book.js';

const h = (over) => ({ href: 'c1.xhtml', text: 'abc', at: 1, color: '#ffe08a', ...over });

describe('reading the stored list', () => {
  it.each([
    ['empty text', '', []],
    ['not JSON', '{x', []],
    ['not a list', '{"a":1}', []],
    ['invalid entries left out', JSON.stringify([h({ id: 'a' }), h({ href: '' }), h({ text: 3 }), h({ at: 'x' }), h({ color: null }), null, []]), ['a']],
    ['an id from its time, then -2, -3', JSON.stringify([h({ at: 5 }), h({ id: 'hl-5' }), h({ at: 5, id: '' })]), ['hl-5', 'hl-5-2', 'hl-5-3']],
  ])('%s', (_n, text, ids) => expect(parseHighlights(text).map((x) => x.id)).toEqual(ids));

  it('keeps the fields of earlier records', () => {
    const old = h({ id: 'x', before: 'b', after: 'a', cssSelector: 'p', extra: 1 });
    expect(parseHighlights(JSON.stringify([old]))).toEqual([old]);
  });
});

describe('the list', () => {
  it('sorts by chapter, progression and time; unknown chapters last', () => {
    const list = [
      h({ id: 'z', href: 'zz.xhtml' }), h({ id: 'b2', href: 'c2.xhtml', progression: 0.1 }),
      h({ id: 'a2', href: 'c1.xhtml', progression: 0.5, at: 2 }), h({ id: 'a1', href: 'c1.xhtml', progression: 0.5, at: 1 }),
      h({ id: 'a0', href: 'c1.xhtml', progression: 0.2, at: 9 }),
    ];
    expect(sortHighlights(list, ['c1.xhtml', 'c2.xhtml']).map((x) => x.id)).toEqual(['a0', 'a1', 'a2', 'b2', 'z']);
  });

  it.each([
    ['other chapters', h({ href: 'a' }), h({ href: 'b' }), false],
    ['equal anchors', h({ cfi: '/4/2/1:0', text: 'x' }), h({ cfi: '/4/2/1:0', text: 'y' }), true],
    ['different anchors, same text', h({ cfi: '/4/2/1:0' }), h({ cfi: '/4/2/1:5' }), false],
    ['selectors and text', h({ cssSelector: 'p', text: 'x' }), h({ cssSelector: 'p', text: 'x' }), true],
    ['selectors, other text', h({ cssSelector: 'p', text: 'x' }), h({ cssSelector: 'p', text: 'y' }), false],
    ['text and no context', h({}), h({ before: '' }), true],
    ['text, other context', h({ before: 'q' }), h({}), false],
  ])('same passage: %s', (_n, a, b, same) => expect(samePassage(a, b)).toBe(same));

  it('toggles: adds under a new id, removes the same passage', () => {
    const first = toggleHighlight([], indexHighlights([]), h({ at: 7, cfi: '/4/2/1:0' }), () => 0.123456);
    expect(first.added).toBe(true);
    expect(first.list[0].id).toBe(`hl-7-${(0.123456).toString(36).split('.')[1].slice(0, 4)}`);
    const again = toggleHighlight(first.list, indexHighlights(first.list), h({ at: 8, cfi: '/4/2/1:0' }));
    expect(again).toEqual({ list: [], added: false });
    expect(findSamePassage(indexHighlights(first.list), h({ cfi: '/4/2/1:0' }))).toBe(first.list[0]);
  });

  it('draws a new id again while it is taken and pads short digits', () => {
    const draws = [0.5, 0.5, 0.25];
    const random = () => draws.shift();
    expect(newHighlightId(3, new Set(['hl-3-i000']), random)).toBe('hl-3-9000');
  });

  it.each([
    ['a name is trimmed', '  Mine ', 'Mine'],
    ['blanks remove the name', '   ', undefined],
  ])('rename: %s', (_n, name, out) => {
    const [renamed] = renameHighlight([h({ id: 'a', name: 'old' })], 'a', name);
    expect(renamed.name).toBe(out);
    expect('name' in renamed).toBe(out !== undefined);
  });

  it('removes by id', () => expect(removeHighlight([h({ id: 'a' }), h({ id: 'b' })], 'a').map((x) => x.id)).toEqual(['b']));

  it.each([
    [' a  b \n c ', 40, 'a b c'],
    ['x'.repeat(23), 22, `${'x'.repeat(21)}…`],
    ['x'.repeat(22), 22, 'x'.repeat(22)],
  ])('shortenText %j to %i', (text, n, out) => expect(shortenText(text, n)).toBe(out));

  it('labels by name, else by text', () => {
    expect(highlightLabel(h({ name: 'N', text: 'long text' }))).toBe('N');
    expect(highlightLabel(h({ text: 'y'.repeat(30) }))).toBe(`${'y'.repeat(21)}…`);
  });

  it.each([
    ['', ['a', 'b', 'c']],
    ['ab c', ['a']],
    ['ABC', ['a']],
    ['named', ['b']],
    ['zzz', []],
  ])('filter %j', (q, ids) => {
    const list = [h({ id: 'a', text: 'xx abc yy' }), h({ id: 'b', text: 'q', name: 'My Named one' }), h({ id: 'c', text: 'other' })];
    expect(filterHighlights(list, q).map((x) => x.id)).toEqual(ids);
  });

  it.each([['#a9d4ff', 2, '#a9d4ff'], ['#123456', 0, '#ffe08a'], [null, 0, '#ffe08a']])('colour %s', (c, i, stored) => {
    expect(colorIndex(c)).toBe(i);
    expect(storedColor(c)).toBe(stored);
  });

  it('goes to a highlight by a toolkit locator with its text', () => {
    const loc = highlightLocator(h({ progression: 0.4, position: 3, before: 'b' }));
    expect(loc.serialize()).toEqual({
      href: 'c1.xhtml', type: 'application/xhtml+xml', locations: { fragments: [], progression: 0.4, position: 3 },
      text: { highlight: 'abc', before: 'b' },
    });
  });
});

describe('menu rules', () => {
  it.each([
    ['hello world', 2, 'hello'],
    ['hello world', 5, 'hello'],
    ['hello world', 6, 'world'],
    ['hello  world', 6, ''],
    ['hello', 99, 'hello'],
    ['', 0, ''],
  ])('word of %j at %i', (text, at, word) => expect(wordAt(text, at).text).toBe(word));

  it.each([
    ['room below and right', [100, 100, 200, 50, 1280, 800], { left: 100, top: 108 }],
    ['near the right edge', [1200, 100, 200, 50, 1280, 800], { left: 1000, top: 108 }],
    ['near the bottom edge', [100, 780, 200, 50, 1280, 800], { left: 100, top: 722 }],
    ['a window smaller than the menu', [10, 10, 300, 900, 200, 800], { left: 0, top: 0 }],
  ])('placeMenu: %s', (_n, args, out) => expect(placeMenu(...args)).toEqual(out));

  it.each([[500, 10, true], [499, 0, false], [800, 11, false], [NaN, 0, false]])('long press %i ms, %i px: %s', (ms, px, yes) => {
    expect(isLongPress(ms, px)).toBe(yes);
  });
});

describe('storing a change', () => {
  beforeEach(() => {
    document.body.replaceChildren(Object.assign(document.createElement('div'), { id: 'status' }));
    setShownBook({ bookId: 'urn:b' });
    localStorage.clear();
  });

  it('keeps the list on screen and in storage when the storage refuses the change', () => {
    const kept = [h({ id: 'a' })];
    localStorage.setItem('highlights:urn:b', JSON.stringify(kept));
    setHighlights(kept);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const full = vi.spyOn(localStorage, 'setItem').mockImplementation(() => { throw new Error('QuotaExceededError'); });
    expect(commitHighlights([...kept, h({ id: 'b' })])).toBe(false);
    full.mockRestore();
    warn.mockRestore();
    expect(hl.list).toBe(kept);
    expect(document.getElementById('status').textContent).toBe(NOT_SAVED);
    expect(localStorage.getItem('highlights:urn:b')).toBe(JSON.stringify(kept));
  });

  it('shows a stored change', () => {
    expect(commitHighlights([h({ id: 'a' })])).toBe(true);
    expect(hl.list.map((x) => x.id)).toEqual(['a']);
    expect(JSON.parse(localStorage.getItem('highlights:urn:b'))[0].id).toBe('a');
  });
});

describe('painting a frame', () => {
  /** The window's own document as a frame, with a registry that records what is painted. */
  function frame(markup) {
    document.body.replaceChildren(...new DOMParser().parseFromString(markup, 'text/html').body.childNodes);
    const registry = new Map();
    return {
      document,
      addEventListener() {},
      CSS: { highlights: registry },
      Highlight: class { constructor(...ranges) { this.ranges = ranges; } },
      painted: (name) => registry.get(name)?.ranges.map((r) => r.toString()),
    };
  }

  it('paints by anchor, falls back to the text in its context, and paints other colours as the first', async () => {
    const { paintHighlights } = await import('../src/features/highlights/paint.js');
    const win = frame('<p>one two one three</p><p>four</p>');
    setHighlights([
      h({ id: 'a', text: 'two', cfi: '/4/8,/1:0,/1:3' /* resolves no longer */, color: '#a9d4ff' }),
      h({ id: 'b', text: 'one', before: 'one  two\n', after: ' three', color: '#a8e6a1' }),
      h({ id: 'c', text: 'four', color: '#123456' }),
      h({ id: 'd', text: 'absent', color: '#a8e6a1' }),
      h({ id: 'e', href: 'other.xhtml', text: 'three' }),
    ]);
    paintHighlights(win, 'c1.xhtml');
    expect(win.painted('hl-2')).toEqual(['two']);
    expect(win.painted('hl-1')).toEqual(['one']);
    expect(win.CSS.highlights.get('hl-1').ranges[0].startOffset).toBe(8);
    expect(win.painted('hl-0')).toEqual(['four']);
    expect(win.painted('hl-3')).toBeUndefined();
    expect(document.getElementById('app-highlight-rules')).not.toBeNull();
  });
});
