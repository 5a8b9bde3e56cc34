import { describe, it, expect, beforeEach } from 'vitest';
import {
  sortLibrary, filterLibrary, normalizeForSearch, formatSize, libraryCard, removeBookKeys,
} from '../src/app/library.js';

const entry = (file, title, openedAt = 0, author = null, extra = {}) => ({
  file, kind: 'plain', title, author, identifier: `id-${file}`, cover: null, size: 2048, openedAt, readable: true, current: false, ...extra,
});

describe('sortLibrary', () => {
  const books = [entry('b.epub', '나무', 10), entry('a.epub', '나무', 30), entry('c.epub', '가방', 30), entry('d.epub', 'Zebra', 20)];

  it('orders titles by Korean collation (Hangul first), ties by file name', () => {
    expect(sortLibrary(books, 'title').map((e) => e.file)).toEqual(['c.epub', 'a.epub', 'b.epub', 'd.epub']);
  });

  it('orders recent first, ties by title', () => {
    expect(sortLibrary(books, 'recent').map((e) => e.file)).toEqual(['c.epub', 'a.epub', 'd.epub', 'b.epub']);
  });

  it('leaves its input alone', () => {
    const copy = books.slice();
    sortLibrary(books, 'title');
    expect(books).toEqual(copy);
  });
});

describe('filterLibrary', () => {
  const decomposed = '한글책'.normalize('NFD');
  const books = [entry('1', 'abc Story'), entry('2', decomposed), entry('3', 'Other', 0, 'Abc Writer'), entry('4', 'Plain', 0, null)];

  it.each([
    ['  ABC ', ['1', '3']],
    ['한글', ['2']],
    ['writer', ['3']],
    ['null', []],
    ['', ['1', '2', '3', '4']],
    ['   ', ['1', '2', '3', '4']],
  ])('query %j', (query, files) => {
    expect(filterLibrary(books, query).map((e) => e.file)).toEqual(files);
  });

  it('normalises to NFC lower case', () => {
    expect(normalizeForSearch('ÀBC'.normalize('NFD'))).toBe('àbc');
  });
});

describe('formatSize', () => {
  it.each([
    [0, '1 KB'], [1023, '1 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'], [104_228_864, '99.4 MB'], [104857600, '100 MB'],
  ])('%i bytes', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('libraryCard', () => {
  it('writes book-supplied texts as text, never markup', () => {
    const card = libraryCard(entry('<x>.epub', '<img src=x onerror=alert(1)>', 0, '<b>me</b>'));
    expect(card.querySelector('img')).toBeNull();
    expect(card.querySelector('.lib-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(card.querySelector('.lib-sub').textContent).toBe('<b>me</b> · 2 KB');
    expect(card.dataset.file).toBe('<x>.epub');
  });

  it('marks the current book and refuses its removal', () => {
    const card = libraryCard(entry('a', 'T', 0, null, { current: true }));
    expect(card.classList.contains('lib-card--current')).toBe(true);
    expect(card.firstElementChild.className).toBe('lib-badge');
    expect(card.firstElementChild.textContent).toBe('읽는 중');
    const del = card.querySelector('.lib-del');
    expect(del.disabled).toBe(true);
    expect(del.title).toBe('지금 읽는 책은 지울 수 없습니다');
  });

  it('marks unreadable books and uses the placeholder without a cover', () => {
    const card = libraryCard(entry('a', 'T', 0, null, { readable: false }));
    expect(card.classList.contains('lib-card--dead')).toBe(true);
    expect(card.querySelector('.lib-ph').textContent).toBe('T');
    expect(card.querySelector('.lib-del').title).toBe('이 기기에서 지우기');
  });
});

describe('removeBookKeys', () => {
  beforeEach(() => localStorage.clear());

  it('removes the book keys and its page counts only', () => {
    for (const k of ['resume:X', 'scraps:X', 'highlights:X', 'screens:X:abc', 'screens:XY:abc', 'spread-start:X', 'resume:XY']) {
      localStorage.setItem(k, '1');
    }
    removeBookKeys('X');
    const left = Object.keys(localStorage).sort();
    expect(left).toEqual(['resume:XY', 'screens:XY:abc', 'spread-start:X']);
  });

  it('removes nothing for an empty id', () => {
    localStorage.setItem('resume:', '1');
    removeBookKeys('');
    expect(localStorage.getItem('resume:')).toBe('1');
  });
});
