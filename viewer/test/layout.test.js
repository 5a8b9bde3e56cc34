import { describe, it, expect, beforeAll, beforeEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { Manifest, Publication } from '@readium/shared';
import { FXLSpreader } from '@readium/navigator';
import { prepareNavigator, layout, setReadingDirection } from '../src/features/layout/index.js';
import { checkNavigatorPatches, setSpreadShiftOverride } from '../src/core/toolkit/index.js';
import { shownBook as reader, setShownBook } from '../src/core/book.js';
import { THEMES } from '../src/core/rules.js';

const html = fs.readFileSync(path.resolve(__dirname, '..', 'index.html'), 'utf8');

function publication({ language, readingProgression, fixed = false, pages = 3 }) {
  const metadata = { title: 'T', conformsTo: 'https://readium.org/webpub-manifest/profiles/epub', language, readingProgression };
  if (fixed) metadata.layout = 'fixed';
  return new Publication({
    manifest: Manifest.deserialize({
      metadata,
      links: [],
      readingOrder: Array.from({ length: pages }, (_, i) => ({ href: `p${i + 1}.xhtml`, type: 'application/xhtml+xml' })),
    }),
  });
}

const viewButtons = () => [...document.querySelectorAll('.vs-opt[data-view]')].map((b) => [b.dataset.view, b.disabled, b.title]);

describe('building the navigator', () => {
  beforeAll(() => {
    document.documentElement.innerHTML = html.replace(/<script[\s\S]*?<\/script>/g, '');
    vi.spyOn(console, 'log').mockImplementation(() => {});
    checkNavigatorPatches();
  });
  beforeEach(() => {
    localStorage.clear();
    layout.view = '2col';
    setShownBook({ bookId: 'book' });
  });

  it('locks every view option of a vertical book and scrolls it with the fix-up stylesheet', () => {
    const config = prepareNavigator(publication({ language: 'ja', readingProgression: 'rtl' }));
    expect(reader.vertical).toBe(true);
    expect(viewButtons().every(([, disabled, title]) => disabled && title === '세로쓰기 책은 보기 방식을 바꿀 수 없습니다.')).toBe(true);
    expect(config.preferences).toMatchObject({ scroll: true, minimalLineLength: 10 });
    expect(config.injectables.rules[0].append[0].blob.type).toBe('text/css');
    expect(config.injectables.allowedDomains).toEqual([]);
    expect(config.keyboardPeripherals).toHaveLength(6);
  });

  it('keeps a fixed-layout Japanese book horizontal and only refuses scrolling', () => {
    const config = prepareNavigator(publication({ language: 'ja', readingProgression: 'rtl', fixed: true }));
    expect(reader.vertical).toBe(false);
    expect(reader.fixed).toBe(true);
    expect(viewButtons()).toEqual([
      ['2col', false, ''], ['1col', false, ''], ['scroll', true, '고정 레이아웃 책은 스크롤로 볼 수 없습니다.'],
    ]);
    expect(config.preferences.scroll).toBeUndefined();
    expect(config.injectables).toBeUndefined();
  });

  it('gives stored preferences and the column count of the window', () => {
    localStorage.setItem('view-prefs', JSON.stringify({ theme: 'sepia', fontSize: 1.3 }));
    const config = prepareNavigator(publication({ language: 'en' }));
    expect(viewButtons().every(([, disabled]) => !disabled)).toBe(true);
    expect(config.preferences).toEqual({
      ...THEMES.sepia.book, fontSize: 1.3, columnCount: window.innerWidth >= 1024 ? 2 : 1, minimalLineLength: 10,
    });
    layout.view = '1col';
    expect(prepareNavigator(publication({ language: 'en' })).preferences.columnCount).toBe(1);
  });

  it.each([
    ['left', 'ltr', [['p1.xhtml', 'p2.xhtml'], ['p3.xhtml', 'p4.xhtml']]],
    ['right', 'ltr', [['p1.xhtml'], ['p2.xhtml', 'p3.xhtml'], ['p4.xhtml']]],
    ['right', 'rtl', [['p1.xhtml', 'p2.xhtml'], ['p3.xhtml', 'p4.xhtml']]],
    ['left', 'rtl', [['p1.xhtml'], ['p2.xhtml', 'p3.xhtml'], ['p4.xhtml']]],
  ])('spread start %s in a %s book', (choice, dir, spreads) => {
    localStorage.setItem('spread-start:book', choice);
    const pub = publication({ language: 'fr', readingProgression: dir, fixed: true, pages: 4 });
    prepareNavigator(pub);
    const spreader = new FXLSpreader(pub);
    expect(spreader.spreads.map((s) => s.map((l) => l.href))).toEqual(spreads);
    setSpreadShiftOverride(undefined);
  });

  it('mirrors the page buttons for right-to-left books', () => {
    setReadingDirection('rtl');
    expect(document.getElementById('next-btn').title).toBe('이전 페이지');
    expect(document.getElementById('first-btn').getAttribute('aria-label')).toBe('끝으로');
    expect(document.documentElement.getAttribute('data-readdir')).toBe('rtl');
    setReadingDirection('ltr');
    expect(document.getElementById('next-btn').title).toBe('다음 페이지');
  });
});
