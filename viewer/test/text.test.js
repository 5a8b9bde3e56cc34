import { describe, it, expect } from 'vitest';
import {
  normalizeText, mapTextRange, findOccurrences, findWithContext, rangeToAnchor, anchorToRange, parseChapter,
  frameHref, pathMatchesHref, sameChapter, frameText, ensureHighlightRules, HIGHLIGHT_RULES,
} from '../src/core/text/index.js';
import { buildChapters } from '../src/core/chapters.js';

describe('normalizeText', () => {
  it.each([
    ['plain', 'a b', undefined, 'a b', [0, 1, 2]],
    ['runs collapse to one blank mapped to the run start', '  a \n\t b  ', undefined, 'a b', [2, 3, 7]],
    ['a break inside a blank run makes a line feed', 'ab  cd', [3], 'ab\ncd', [0, 1, 2, 4, 5]],
    ['a break between two letters separates them, mapped to the next', 'abcd', [2], 'ab\ncd', [0, 1, 2, 2, 3]],
    ['a break on the first letter or after the last adds nothing', 'ab', [0, 2], 'ab', [0, 1]],
    ['only white space', ' \n ', undefined, '', []],
    ['empty', '', undefined, '', []],
  ])('%s', (_n, text, breaks, out, map) => {
    const r = normalizeText(text, breaks && new Set(breaks));
    expect(r.text).toBe(out);
    expect(r.map).toEqual(map);
  });
});

describe('mapTextRange', () => {
  it.each([
    [[3, 4], 0, 3, { startNode: 0, startOffset: 0, endNode: 0, endOffset: 3 }],
    [[3, 4], 3, 5, { startNode: 1, startOffset: 0, endNode: 1, endOffset: 2 }],
    [[3, 4], 2, 7, { startNode: 0, startOffset: 2, endNode: 1, endOffset: 4 }],
    [[3, 0, 4], 3, 4, { startNode: 2, startOffset: 0, endNode: 2, endOffset: 1 }],
    [[3, 4], -1, 2, null],
    [[3, 4], 2, 8, null],
    [[3, 4], 2, 2, null],
  ])('%j [%i, %i)', (lengths, s, e, out) => expect(mapTextRange(lengths, s, e)).toEqual(out));
});

describe('findOccurrences and findWithContext', () => {
  it.each([
    ['Aa aA aa', 'aa', 200, [[0, 2], [3, 5], [6, 8]]],
    ['aaaa', 'aa', 200, [[0, 2], [2, 4]]],
    ['aaaa', 'aa', 1, [[0, 2]]],
    ['abc', '', 200, []],
    ['İstanbul ist', 'ist', 200, [[9, 12]]],
  ])('%j / %j', (text, q, limit, out) => {
    expect(findOccurrences(text, q, limit).map((o) => [o.start, o.end])).toEqual(out);
  });

  it.each([
    ['the one, the two', 'the', ', ', ' two', 9],
    ['the one, the two', 'the', undefined, undefined, 0],
    ['the one, the two', 'the', 'xx', undefined, 0],
    ['the one', 'the', 'long before', ' one', 0],
    ['ab ab', 'ab', undefined, '', 0],
    ['ab', 'zz', 'a', 'b', -1],
    ['ab', '', undefined, undefined, -1],
  ])('%j finds %j after %j before %j at %i', (text, needle, before, after, at) => {
    expect(findWithContext(text, needle, before, after)).toBe(at);
  });
});

/** A document of body markup; `pick` finds the test's nodes. */
function doc(body) {
  return new DOMParser().parseFromString(`<html xmlns="http://www.w3.org/1999/xhtml"><head></head><body>${body}</body></html>`, 'application/xhtml+xml');
}

describe('text anchors', () => {
  const text = (d, i) => frameText(d).nodes[i];

  it.each([
    ['a point in the first paragraph', '<p>Hello world</p>', [0, 3, 0, 3], '/4/2/1:3'],
    ['a range in one text node', '<p>Hello world</p>', [0, 0, 0, 5], '/4/2,/1:0,/1:5'],
    ['a range across paragraphs', '<p>one</p><p>two</p>', [0, 1, 1, 2], '/4,/2/1:1,/4/1:2'],
    ['text after an inline element is step 3', '<p>a<b>b</b>cde</p>', [2, 1, 2, 3], '/4/2,/3:1,/3:3'],
  ])('%s', (_n, body, [sn, so, en, eo], path) => {
    const d = doc(body);
    const anchor = rangeToAnchor(text(d, sn), so, text(d, en), eo, d.documentElement);
    expect(anchor).toBe(path);
    const r = anchorToRange(d.documentElement, anchor);
    expect([r.startNode, r.startOffset, r.endNode, r.endOffset]).toEqual([text(d, sn), so, text(d, en), eo]);
  });

  it('counts text split by a comment as one step', () => {
    const d = doc('<p>abc<!-- note -->def</p>');
    const [first, second] = frameText(d).nodes;
    const anchor = rangeToAnchor(first, 1, second, 2, d.documentElement);
    expect(anchor).toBe('/4/2,/1:1,/1:5');
    const r = anchorToRange(d.documentElement, anchor);
    expect([r.startNode, r.startOffset, r.endNode, r.endOffset]).toEqual([first, 1, second, 2]);
  });

  it('resolves an anchor made in one rendering of the chapter in another', () => {
    const made = doc('<p>one</p><p>two three</p>');
    const anchor = rangeToAnchor(text(made, 1), 4, text(made, 1), 9, made.documentElement);
    const shown = doc('<p>one</p><p>two three</p>');
    shown.head.appendChild(shown.createElementNS('http://www.w3.org/1999/xhtml', 'style'));
    const r = anchorToRange(shown.documentElement, anchor);
    expect(r.startNode.data.slice(r.startOffset, r.endOffset)).toBe('three');
  });

  it.each([
    ['/4/2[chap]/1:2', 'llo', '/4/2[x],/1:2,/1:5'],
  ])('accepts step assertions: %s', (point, _t, range) => {
    const d = doc('<p>Hello</p>');
    expect(anchorToRange(d.documentElement, point).startOffset).toBe(2);
    const r = anchorToRange(d.documentElement, range);
    expect(r.startNode.data.slice(r.startOffset, r.endOffset)).toBe('llo');
  });

  it('puts an offset past the run at the end of its last node', () => {
    const d = doc('<p>abc</p>');
    const r = anchorToRange(d.documentElement, '/4/2/1:99');
    expect([r.startNode, r.startOffset]).toEqual([text(d, 0), 3]);
  });

  it('resolves a path of element steps to the element at offset 0', () => {
    const d = doc('<p>abc</p>');
    const r = anchorToRange(d.documentElement, '/4/2');
    expect([r.startNode.nodeName.toLowerCase(), r.startOffset]).toEqual(['p', 0]);
  });

  it.each([
    ['two parts', '/4/2,/1:0'],
    ['four parts', '/4,/2,/1,/1'],
    ['garbage', 'abc'],
    ['a missing step', '/4/8/1:0'],
    ['a text step before the end', '/4/2/1/2'],
    ['an empty single part', ''],
    ['an empty start part', '/4,,/2/1:1'],
    ['an offset in the shared part', '/4:1,/2/1:0,/2/1:1'],
  ])('does not resolve %s', (_n, path) => {
    expect(anchorToRange(doc('<p>abc</p>').documentElement, path)).toBeNull();
  });

  it('gives no anchor for a node outside the root', () => {
    const d = doc('<p>abc</p>');
    const other = doc('<p>xyz</p>');
    expect(rangeToAnchor(text(d, 0), 0, text(other, 0), 1, d.documentElement)).toBeNull();
  });
});

describe('frame text', () => {
  it('maps a span of the normalised text to a DOM range across nodes', () => {
    // (the window's own document: the test DOM orders ranges of parsed documents wrongly)
    const d = document;
    d.body.replaceChildren(...new DOMParser().parseFromString('<p>Call  me</p>\n<p><i>Ishmael</i>. Some years</p>', 'text/html').body.childNodes);
    const ft = frameText(d);
    expect(ft.normalized.text).toBe('Call me Ishmael. Some years');
    const at = ft.normalized.text.indexOf('me Ishmael');
    const r = ft.rangeOf(at, at + 'me Ishmael'.length);
    expect([r.startContainer.data, r.startOffset, r.endContainer.data, r.endOffset]).toEqual(['Call  me', 6, 'Ishmael', 7]);
    expect(ft.rangeOf(5, 5)).toBeNull();
  });
});

describe('chapter parsing', () => {
  it.each([
    ['well-formed XHTML stays XML', '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>', false],
    ['an unclosed tag falls back to HTML', '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>a<br>b</p></body></html>', true],
  ])('%s', (_n, text, html) => {
    const { doc: d, html: fellBack } = parseChapter(text);
    expect(fellBack).toBe(html);
    expect(d.getElementsByTagName('parsererror').length).toBe(0);
    expect(d.body.textContent).toContain(html ? 'ab' : 'x');
  });
});

describe('chapters and frame hrefs', () => {
  it('builds one chapter per run of equal hrefs', () => {
    const p = (href) => ({ href });
    expect(buildChapters([p('a'), p('a'), p('b'), p('a')])).toEqual([
      { href: 'a', positions: 2 }, { href: 'b', positions: 1 }, { href: 'a', positions: 1 }]);
  });

  it.each([
    ['http://h/b/OEBPS/1.xhtml', '1.xhtml', true],
    ['http://h/b/OEBPS/11.xhtml', '1.xhtml', false],
    ['http://h/b/OEBPS/%ED%95%9C%EA%B8%80.xhtml', 'OEBPS/한글.xhtml', true],
    ['http://h/b/OEBPS/한글.xhtml', 'OEBPS/%ED%95%9C%EA%B8%80.xhtml', true],
    ['OEBPS/c.xhtml', 'OEBPS/c.xhtml#frag', true],
    ['http://h/b/OEBPS/c.xhtml?x=1', 'c.xhtml', true],
    ['http://h/b/OEBPS/c.xhtml', '', false],
    ['http://h/b/OEBPS/c.xhtml', 'http://h/b/OEBPS/c.xhtml', true],
  ])('%s names %j: %s', (path, href, yes) => expect(pathMatchesHref(path, href)).toBe(yes));

  it.each([
    ['OEBPS/c.xhtml#a', 'OEBPS/c.xhtml', true],
    ['c.xhtml', 'OEBPS/c.xhtml', true],
    ['1.xhtml', 'OEBPS/11.xhtml', false],
  ])('%s and %s are one chapter: %s', (a, b, yes) => expect(sameChapter(a, b)).toBe(yes));

  it('finds the first chapter the frame base URL names', () => {
    const win = { document: { baseURI: 'http://h/b/OEBPS/11.xhtml#x' } };
    expect(frameHref(win, ['OEBPS/1.xhtml', 'OEBPS/11.xhtml'])).toBe('OEBPS/11.xhtml');
    expect(frameHref({ document: { baseURI: '' } }, ['a'])).toBeUndefined();
    expect(frameHref(win, ['x.xhtml'])).toBeUndefined();
  });
});

describe('highlight rules', () => {
  it('adds the rules once per document', () => {
    const d = doc('<p>x</p>');
    ensureHighlightRules(d);
    ensureHighlightRules(d);
    const styles = d.querySelectorAll('#app-highlight-rules');
    expect(styles.length).toBe(1);
    expect(styles[0].textContent).toBe(HIGHLIGHT_RULES);
    expect(HIGHLIGHT_RULES).toContain('::highlight(hl-3){background-color:#f7b1d8}');
    expect(HIGHLIGHT_RULES).toContain('::highlight(tts){background-color:#c3d0ff;color:#16181d}');
  });
});
