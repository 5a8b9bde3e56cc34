import { describe, it, expect, vi } from 'vitest';
import {
  markupNesting, documentDepth, MAX_CHAPTER_CHARS, MAX_DOCUMENT_BYTES, MAX_CHAPTER_DEPTH, MAX_HTML_PARSE_WORK, CHAPTER_TOO_LARGE,
  CHAPTER_TOO_DEEP,
} from '../src/core/text/chapter-limits.js';
import { parseChapter, chapterRefusal } from '../src/core/text/chapter-parse.js';
import { Link } from '@readium/shared';
import { tolerantHtml, tolerantFetcher } from '../src/core/toolkit/index.js';
import { chapterSearchText } from '../src/features/search/book.js';
import { textUpTo, declaredChapterBytes } from '../src/core/text/read-chapter.js';
import fs from 'node:fs';
import path from 'node:path';
import { readZip } from '../e2e/books.js';
import { corpusDir } from '../e2e/paths.js';

const XHTML = 'http://www.w3.org/1999/xhtml';
const xhtml = (body) => `<?xml version="1.0" encoding="UTF-8"?><html xmlns="${XHTML}"><head><title>t</title></head><body>${body}</body></html>`;
const nested = (tag, n, inner = 'x') => `<${tag}>`.repeat(n) + inner + `</${tag}>`.repeat(n);

describe('how deep the HTML parser would nest a chapter', () => {
  it.each([
    ['closed elements inside one another', nested('div', 50), 50],
    ['paragraphs and list items left open', '<p>a'.repeat(10000) + '<ul>' + '<li>b'.repeat(5000) + '</ul>', 1],
    ['page marks written as empty links', '<p>' + '<a id="p1"/>text'.repeat(5000), 1],
    ['empty spans, which the HTML parser leaves open', '<span/>'.repeat(2000), 2000],
    ['empty elements of a drawing', `<svg>${'<path d="M0 0"/>'.repeat(5000)}</svg>`, 1],
    ['void elements', '<br>'.repeat(5000) + '<img src="a">'.repeat(100), 0],
    ['tags inside comments and scripts', `<!--${'<div>'.repeat(3000)}--><script>${'<div>'.repeat(3000)}</script><style>a<b{}</style>`, 0],
    ['tags after comments the HTML parser ends early ("<!-->", "<!--->", "--!>")',
      `<!-->${'<div>'.repeat(10)}<!--->${'<b>'.repeat(10)}<!-- a --!>${'<i>'.repeat(10)}-->`, 30],
    ['end tags of formatting elements and forms with blocks inside, which leave the blocks open',
      ('<b>' + '<div>'.repeat(10) + '</b>').repeat(20) + ('<form>' + '<div>'.repeat(10) + '</form>').repeat(20), 401],
    ['end tags that a block or a table inside keeps from closing', ('<span><div>x</span>').repeat(50) + ('<div><object></div>').repeat(50), 200],
    ['misnested formatting, as careless books write it', ('<font><div>x</font></div>').repeat(1000) + ('<a><div>x</div></a>').repeat(1000), 2],
    ['headings that close each other', '<h1>a<h2>b<h3>c'.repeat(1000), 1],
    ['an end tag that closes what was left open inside it', ('<div><span><b>x</div>').repeat(1000), 3],
    ['tags after a "<" that begins no tag ("<3", "< ", "<=")', '<3 <div>'.repeat(10) + '< <b>'.repeat(10) + 'a<=<i>'.repeat(10), 30],
  ])('%s', (what, markup, depth) => {
    expect(markupNesting(markup, Infinity).depth).toBe(depth);
  });

  it('counts the work of every start tag at its depth, and stops once past the limit', () => {
    expect(markupNesting('<div>'.repeat(10) + '<b>x</b>'.repeat(100), Infinity).work).toBe(55 + 100 * 11);
    expect(markupNesting('<div>'.repeat(1000000), MAX_CHAPTER_DEPTH).depth).toBe(MAX_CHAPTER_DEPTH + 1);
  });

  // Each of these has the HTML parser look through every open element: a million of them under a
  // thousand levels held the page for seconds to minutes.
  it.each([
    ['paragraphs left open', '<p>x'],
    ['void elements', '<br>'],
    ['end tags that close nothing', '</q>'],
  ])('counts the work of %s at their depth', (what, tag) => {
    expect(markupNesting('<div>'.repeat(10) + tag.repeat(100), Infinity).work).toBe(55 + 100 * 10);
  });

  // Text broken by a tag that makes no node stays one text node, copied again at each such tag: 200,000
  // of them held the HTML parser for seconds, a million for minutes, all at depth 1. The same text broken
  // by tags that do make a node is read in no time.
  const TIMES = 200000;
  it.each([
    ['end tags that close nothing', '', 'x</q>'],
    ['end tags of formatting elements that close nothing', '<p>', 'x</b>'],
    ['end tags that close nothing, inside a drawing', '<svg>', 'x</q>'],
    ['start tags of a body over and over', '', 'x<body>'],
    ['start tags of html and head', '', 'x<html>x<head>'],
    ['table cells outside any table', '', 'x<td>'],
    ['doctypes', '', 'x<!DOCTYPE html>'],
    ['end tags that close nothing, between "<>" (which is text)', '', 'x</q><>'],
  ])('counts the text copied again at %s, and refuses it', (what, before, unit) => {
    expect(chapterRefusal(before + unit.repeat(TIMES))).toBe(CHAPTER_TOO_DEEP);
  });

  it.each([
    ['line breaks', '', 'x<br>'],
    ['comments', '', 'x<!---->'],
    ['comments of other forms', '', 'x<!x>x<?x>x</ x>'],
    ['"</>", which is no tag at all', '', 'x</>'],
    ['cells of a table', '<table><tr>', 'x<td>'],
    ['ends of paragraphs', '', 'x</p>'],
    ['closed phrases', '<p>', '<span>x</span> '],
    ['empty end tags of the parent', '<p><span>', 'x</span><span>'],
  ])('counts no copied text at %s', (what, before, unit) => {
    expect(chapterRefusal(before + unit.repeat(TIMES))).toBeNull();
    expect(markupNesting(before + unit.repeat(100), Infinity).work).toBe(markupNesting(before + unit.replace('x', '').repeat(100), Infinity).work);
  });

  // Formatting elements left open are made again in every paragraph after them, each looking through the
  // others: a thousand different ones and 2,000 paragraphs (20 KB) held the HTML parser for minutes.
  const different = (n) => Array.from({ length: n }, (_, i) => `<b id="b${i}">`).join('');
  it.each([
    ['a thousand different ones', different(1000), '<p>x', 2000, CHAPTER_TOO_DEEP],
    ['a hundred different ones', different(100), '<li>x', 5000, CHAPTER_TOO_DEEP],
    ['a hundred alike (the parser makes three of them again)', '<b>'.repeat(100), '<p>x', 20000, null],
    ['a few, as careless books leave them', '<i><b><font size="2">', '<p>x', 50000, null],
  ])('counts making formatting elements left open again in each paragraph: %s', (what, left, unit, times, refused) => {
    expect(chapterRefusal(`<p>${left}${unit.repeat(times)}`)).toBe(refused);
  });

  it('reads "<!-->" as the XML parser does: the opening of a comment that runs to "-->"', () => {
    expect(markupNesting(`<!-->${'<div>'.repeat(10)}-->`, Infinity, { xml: true }).depth).toBe(0);
  });

  it('measures a parsed document\'s depth in one walk', () => {
    const doc = new DOMParser().parseFromString(xhtml(nested('div', 40) + '<p>a</p>'), 'application/xhtml+xml');
    expect(documentDepth(doc, Infinity)).toBe(42);
    expect(documentDepth(doc, 10)).toBe(11);
  });
});

// The browser's XML parser refuses a chapter with HTML's named entities, and stops by itself a few thousand
// levels down; this test DOM's would read on (and overflow its stack), so that part of the browser's is
// played here.
const browserLikeParser = {
  parseFromString(text, type) {
    if (type === 'application/xhtml+xml' && (text.includes('&nbsp;') || markupNesting(text, 2048).depth > 2048)) {
      return new DOMParser().parseFromString('<parsererror xmlns="http://www.mozilla.org/newlayout/xml/parsererror.xml"/>', 'application/xml');
    }
    return new DOMParser().parseFromString(text, type);
  },
};

describe('chapters over the page\'s bounds', () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const refusalText = (doc) => doc.getElementsByTagName('body')[0].textContent;

  it.each([
    ['a chapter over the size bound', () => xhtml(`<p>${'a'.repeat(MAX_CHAPTER_CHARS)}</p>`), CHAPTER_TOO_LARGE],
    ['a well-formed chapter too deep', () => xhtml(nested('div', MAX_CHAPTER_DEPTH + 10)), CHAPTER_TOO_DEEP],
    ['a malformed chapter too deep for the HTML parser', () => xhtml(`&nbsp;${'<div>'.repeat(200000)}`), CHAPTER_TOO_DEEP],
    ['a malformed chapter too deep behind an empty comment', () => xhtml(`&nbsp;<!-->${'<div>'.repeat(MAX_CHAPTER_DEPTH + 10)}-->`), CHAPTER_TOO_DEEP],
    ['a malformed chapter of too much work for the HTML parser', () => xhtml(`&nbsp;${'<span>'.repeat(1000)}${'<i>x</i>'.repeat(400000)}`), CHAPTER_TOO_DEEP],
    ['a malformed chapter whose formatting leaves blocks open', () => xhtml(`&nbsp;${('<b><div><div>x</b>').repeat(MAX_CHAPTER_DEPTH)}`), CHAPTER_TOO_DEEP],
    ['a malformed chapter of paragraphs left open, deep down', () => xhtml(`&nbsp;${'<span>'.repeat(1000)}${'<p>x'.repeat(400000)}`), CHAPTER_TOO_DEEP],
  ])('%s is refused unparsed, and the navigator shows the reason in its place', (what, make, reason) => {
    const text = make();
    const { doc, refused } = parseChapter(text, browserLikeParser);
    expect(refused).toBe(reason);
    expect(refusalText(doc)).toBe(reason);
    const frame = new DOMParser().parseFromString(tolerantHtml(text, 'application/xhtml+xml', 'c.xhtml', browserLikeParser), 'application/xhtml+xml');
    expect(refusalText(frame)).toBe(reason);
  });

  it('leaves a refused chapter out of search', () => {
    expect(chapterSearchText(xhtml(`<p>${'a'.repeat(MAX_CHAPTER_CHARS)}</p>`))).toBe('');
    expect(chapterSearchText(xhtml(nested('div', MAX_CHAPTER_DEPTH + 10)))).toBe('');
    expect(chapterSearchText(xhtml('<p>found</p>'))).toBe('found');
  });

  it('refuses a deep chapter the navigator would read as HTML', () => {
    const html = `<html><body>${'<div>'.repeat(5000)}x</body></html>`;
    const shown = tolerantHtml(html, 'text/html', 'c.html');
    expect(shown).toContain(CHAPTER_TOO_DEEP);
    expect(tolerantHtml('<html><body><p>ok</p></body></html>', 'text/html', 'c.html')).toBe('<html><body><p>ok</p></body></html>');
  });

  it('lets ordinary chapters through: deep enough for real books, sloppy HTML and large prose', () => {
    for (const text of [xhtml(nested('div', 200)), xhtml('<p>It was the best of times.</p>'.repeat(5000))]) {
      const { refused, doc } = parseChapter(text, browserLikeParser);
      expect(refused).toBeNull();
      expect(doc.getElementsByTagName('body')[0].textContent.length).toBeGreaterThan(0);
    }
    // HTML as a careless book writes it: paragraphs left open, page marks as empty links, a few empty
    // spans (which the HTML parser leaves open) among 20,000 paragraphs.
    const sloppy = xhtml(`&nbsp;${'<p>a<a id="x"/>'.repeat(20000)}${'<span/>'.repeat(300)}${'<p>b'.repeat(20000)}`);
    expect(chapterRefusal(sloppy)).toBeNull();
  });
});

describe('the real books', () => {
  // Every text document of every packaged book of the corpus, as the HTML parser would be given it.
  const documents = [];
  for (const folder of ['epub', 'daisy', 'lpf']) {
    for (const file of fs.readdirSync(path.join(corpusDir, folder))) {
      for (const [name, read] of readZip(path.join(corpusDir, folder, file))) {
        if (/\.(x?html?)$/i.test(name)) documents.push([`${file}: ${name}`, read]);
      }
    }
  }

  it('has documents to read', () => {
    expect(documents.length).toBeGreaterThan(200);
  });

  it('lets every one through, far from the bounds', () => {
    const over = [];
    for (const [name, read] of documents) {
      const text = read().toString('utf8');
      const { depth, work } = markupNesting(text, Infinity, { maxWork: Infinity });
      if (chapterRefusal(text) || depth > MAX_CHAPTER_DEPTH / 10 || work > MAX_HTML_PARSE_WORK / 10) over.push({ name, depth, work });
    }
    expect(over).toEqual([]);
  });
});

describe('reading a chapter no further than the bound', () => {
  // An answer as fetch gives it: a length header or none, and a body read in chunks.
  const answer = (chunks, length = null) => {
    let cancelled = false;
    const queue = [...chunks];
    return {
      get cancelled() { return cancelled; },
      headers: { get: (name) => (name === 'Content-Length' && length !== null ? String(length) : null) },
      body: {
        getReader: () => ({
          read: async () => (queue.length ? { value: queue.shift(), done: false } : { value: undefined, done: true }),
          cancel: async () => { cancelled = true; },
        }),
        cancel: async () => { cancelled = true; },
      },
    };
  };
  const bytes = (text) => new TextEncoder().encode(text);

  it('reads a chapter within the bound whole, as UTF-8 split anywhere', async () => {
    const all = bytes('<p>한글 text</p>');
    expect(await textUpTo(answer([all.subarray(0, 4), all.subarray(4, 5), all.subarray(5)]), 64)).toBe('<p>한글 text</p>');
  });

  it.each([
    ['says it is over the bound', () => answer([bytes('x')], 65)],
    ['turns out over the bound while it is read', () => answer([new Uint8Array(40), new Uint8Array(40)])],
  ])('refuses an answer that %s, and stops reading it', async (what, make) => {
    const res = make();
    await expect(textUpTo(res, 64)).rejects.toMatchObject({ refused: CHAPTER_TOO_LARGE });
    expect(res.cancelled).toBe(true);
  });

  it('says in its own words that another document is over its bound', async () => {
    const res = answer([new Uint8Array(40), new Uint8Array(40)]);
    await expect(textUpTo(res, 64, () => new Error('manifest too large'))).rejects.toThrow('manifest too large');
    expect(res.cancelled).toBe(true);
  });

  it('reads a book\'s positions list through its fetcher no further than the largest answer the program sends', async () => {
    const sent = [];
    vi.stubGlobal('fetch', async (url) => {
      sent.push(String(url));
      const small = url.endsWith('small.json');
      return new Response(small ? '{"total":1}' : new ReadableStream({ pull(c) { c.enqueue(new Uint8Array(1 << 20)); } }), {
        status: 200,
        headers: small ? {} : { 'Content-Length': String(MAX_DOCUMENT_BYTES + 1) },
      });
    });
    try {
      const fetcher = tolerantFetcher('https://books.example/book/manifest.json');
      const link = (href) => Link.deserialize({ href, type: 'application/vnd.readium.position-list+json' });
      expect(await fetcher.get(link('small.json')).readAsJSON()).toEqual({ total: 1 });
      await expect(fetcher.get(link('huge.json')).readAsJSON()).rejects.toThrow(/larger than/);
      expect(sent).toEqual(['https://books.example/book/small.json', 'https://books.example/book/huge.json']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('knows from the positions list how large a chapter can be', () => {
    const positions = [...Array(3).fill('a.xhtml'), 'b.xhtml'].map((href) => ({ href }));
    expect(declaredChapterBytes('a.xhtml', positions)).toBe(4 * 1024);
    expect(declaredChapterBytes('b.xhtml#x', positions)).toBe(2 * 1024);
    expect(declaredChapterBytes('c.xhtml', positions)).toBeNull();
    expect(declaredChapterBytes('a.xhtml', [])).toBeNull();
  });
});
