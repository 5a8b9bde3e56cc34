import { describe, it, expect, beforeEach } from 'vitest';
import {
  parseZoomInput, parseViewPrefs, parseStoredPage, clampPage, initialScaleValue, zoomToStore, chooseLoad,
  contentRangeTotal, rangeHeader, pdfUrl, imageRegions, pageText, searchPageTexts, RANGE_MIN_BYTES,
} from '../src/pdf/rules.js';
import { checkPageTree, MAX_PDF_PAGES } from '../src/pdf/page-tree.js';
import { readViewPrefs, writeViewPrefs } from '../src/pdf/controls.js';
import { loadOutline } from '../src/pdf/outline.js';
import { stampSize } from '../src/pdf/annotations/stamp.js';

describe('zoom input', () => {
  it.each([
    ['150%', 1.5], ['150', 1.5], [' 25 ', 0.25], ['500', 5], ['12.5%x', null], ['20', null], ['501', null],
    ['', null], ['abc', null], ['1.2.3', null],
  ])('%j → %j', (text, scale) => expect(parseZoomInput(text)).toBe(scale));
});

describe('stored view settings and page', () => {
  it.each([
    [null, {}], ['not json', {}], ['null', {}], ['[1]', {}], ['5', {}], ['{"view":"scroll"}', { view: 'scroll' }],
  ])('prefs %j → %j', (text, prefs) => expect(parseViewPrefs(text)).toEqual(prefs));

  it.each([
    [600, 'page-width'], ['page-fit', 'page-fit'], ['page-width', 'page-width'], ['fit', 'page-width'],
    [30, 0.3], [25, 0.25], [500, 5], [24, 'page-width'], ['30', 'page-width'], [undefined, 'page-width'],
  ])('stored zoom %j starts at %j', (zoom, value) => expect(initialScaleValue(zoom)).toBe(value));

  it.each([
    ['page-fit', 1.234, 'page-fit'], ['page-width', 0.5, 'page-width'], [undefined, 1.234, 123], ['auto', 0.995, 100],
  ])('a scale %j/%j is stored as %j', (preset, scale, stored) => expect(zoomToStore(preset, scale)).toBe(stored));

  it.each([
    [null, 20, 1], ['', 20, 1], ['abc', 20, 1], ['-3', 20, 1], ['0', 20, 1], ['999', 20, 20], ['7', 20, 7], ['6.6', 20, 7],
  ])('stored page %j of %j shows %j', (text, count, page) => expect(clampPage(parseStoredPage(text), count)).toBe(page));

  beforeEach(() => localStorage.clear());
  it('writing lays the fields over what is stored', () => {
    localStorage.setItem('pdf-view-prefs', '{"view":"scroll","theme":"dark"}');
    writeViewPrefs({ zoom: 30 });
    writeViewPrefs({ theme: 'light' });
    expect(readViewPrefs()).toEqual({ view: 'scroll', theme: 'light', zoom: 30 });
    localStorage.setItem('pdf-view-prefs', '{broken');
    writeViewPrefs({ view: 'page' });
    expect(readViewPrefs()).toEqual({ view: 'page' });
  });
});

describe('choosing how to load', () => {
  it.each([
    [206, 'bytes 0-0/10485760', { mode: 'whole' }],
    [206, `bytes 0-0/${RANGE_MIN_BYTES}`, { mode: 'ranges', length: RANGE_MIN_BYTES }],
    [206, `bytes 0-0/${RANGE_MIN_BYTES - 1}`, { mode: 'whole' }],
    [200, 'bytes 0-0/999999999', { mode: 'url' }],
    [206, null, { mode: 'url' }],
    [206, 'bytes 0-0/*', { mode: 'url' }],
  ])('status %j with Content-Range %j', (status, header, want) => {
    expect(chooseLoad(status, contentRangeTotal(header))).toEqual(want);
  });
  it('asks ranges with an inclusive end and finds the file in the reading order', () => {
    expect(rangeHeader(1048576, 2097152)).toBe('bytes=1048576-2097151');
    expect(pdfUrl({ readingOrder: [{ href: 'a b.pdf' }] }, 'http://e/x/manifest.json')).toBe('http://e/x/a%20b.pdf');
    expect(pdfUrl({}, 'http://e/x/manifest.json')).toBe('http://e/x/publication.pdf');
  });
});

describe('outline', () => {
  const ref = (n) => ({ num: n, gen: 0 });
  const doc = {
    getOutline: async () => [
      { title: 'One', dest: [ref(3)], items: [{ title: '', dest: 'named', items: [] }, { title: 'Bad', dest: 'missing' }] },
      { title: 'Index', dest: [4] },
      { title: 'No destination', dest: null },
      { title: 'Throws', dest: [ref(99)] },
    ],
    getDestination: async (name) => (name === 'named' ? [ref(7)] : null),
    getPageIndex: async (r) => { if (r.num === 99) throw new Error('no page'); return r.num - 1; },
  };
  it('keeps sub-entries, names untitled entries and sends what cannot be resolved to page 1', async () => {
    expect(await loadOutline(doc)).toEqual([
      { title: 'One', page: 3, children: [{ title: '(제목 없음)', page: 7 }, { title: 'Bad', page: 1 }] },
      { title: 'Index', page: 5 },
      { title: 'No destination', page: 1 },
      { title: 'Throws', page: 1 },
    ]);
    expect(await loadOutline({ getOutline: async () => null })).toEqual([]);
  });
});

describe('search snippets', () => {
  const texts = [pageText([{ str: 'Some  text' }, { str: 'with\nA.B inside' }, { type: 'beginMarkedContent' }]), 'AxB only', 'a.b A.B'];
  it('reads pages as blank-joined text and matches literally, case-insensitively, in page order', () => {
    expect(texts[0]).toBe('Some text with A.B inside');
    expect(searchPageTexts(texts, '  a.b ')).toEqual([
      { page: 1, snippet: 'Some text with A.B inside' },
      { page: 3, snippet: 'a.b A.B' },
      { page: 3, snippet: 'a.b A.B' },
    ]);
    expect(searchPageTexts(texts, '   ')).toEqual([]);
  });
  it('cuts snippets 30 characters around the hit and stops at 100 hits', () => {
    const long = `${'x'.repeat(50)}needle${'y'.repeat(50)}`;
    expect(searchPageTexts([long], 'needle')[0].snippet).toBe(`${'x'.repeat(30)}needle${'y'.repeat(30)}`);
    const hits = searchPageTexts(Array.from({ length: 300 }, () => 'word'), 'word');
    expect(hits.length).toBe(100);
    expect(hits.at(-1).page).toBe(100);
  });
});

describe('image regions of the dark theme', () => {
  it('boxes each image in whole canvas pixels, clipped to 0..1, skipping slivers, at most 300', () => {
    const [r] = imageRegions([0.125, 0.5, 0.125, 0.25, 0.625, 0.5], 1000, 800);
    expect([r.left, r.top, r.width, r.height]).toEqual([125, 200, 500, 200]);
    expect(r.css).toEqual({ left: '12.500%', top: '25.000%', width: '50.000%', height: '25.000%' });
    expect(r.clipPath).toBe('polygon(0.000% 100.000%, 100.000% 100.000%, 100.000% 0.000%, 0.000% 0.000%)');
    expect(imageRegions([-0.5, 1.5, -0.5, -0.5, 1.5, 1.5], 100, 100)[0]).toMatchObject({ left: 0, top: 0, width: 100, height: 100 });
    expect(imageRegions([0.5, 0.5, 0.5, 0.5, 0.501, 0.5], 100, 100)).toEqual([]);
    expect(imageRegions(new Float32Array(6 * 400).fill(0).map((_, i) => [0, 1, 0, 0, 1, 1][i % 6]), 10, 10).length).toBe(300);
  });
});

describe('image stamps', () => {
  it.each([
    [4000, 3000, { width: 1024, height: 768 }], [800, 600, { width: 800, height: 600 }],
    [300, 6000, { width: 51, height: 1024 }], [0, 10, null],
  ])('%j × %j is drawn at %j', (w, h, want) => expect(stampSize(w, h)).toEqual(want));
});

describe('the page tree a PDF may have', () => {
  const doc = (numPages, first = async () => ({})) => ({ numPages, getPage: (n) => (n === 1 ? first() : Promise.reject(new Error('not asked'))) });

  it.each([
    ['ten million pages in a shared tree', doc(10000000), /10000000 pages, more than 50000/],
    ['one page more than the bound', doc(MAX_PDF_PAGES + 1), /more than/],
    ['no page at all', doc(0), /0 pages/],
    ['a count that is no number', doc(NaN), /NaN pages/],
    ['a tree that loops before its first page', doc(2, () => Promise.reject(new Error('Pages tree contains circular reference.'))), /circular/],
  ])('fails for %s', async (what, d, error) => {
    await expect(checkPageTree(d)).rejects.toThrow(error);
  });

  it('passes a document within the bound whose first page can be read', async () => {
    await expect(checkPageTree(doc(MAX_PDF_PAGES))).resolves.toBeUndefined();
  });
});
