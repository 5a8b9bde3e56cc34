// Chapters are read outside the navigator (searching, the continuous view) straight from the book's
// address: the navigator's own fetcher would parse every chapter once more to check it. The navigator's
// fetcher reads its chapters here too. A chapter over the page's size bound is not read: one whose
// positions already say so is not asked for, and any other stops being read once it passes the bound.
import { shownBook } from '../book.js';
import { MAX_CHAPTER_BYTES, MAX_DOCUMENT_BYTES, CHAPTER_TOO_LARGE } from './chapter-limits.js';
import { textUpTo as bodyTextUpTo, fetchTextUpTo } from './body-text.js';
import { fetchText } from './reads.js';

/** A chapter the page will not lay out; `refused` is the text that says why. */
export class ChapterRefused extends Error {
  constructor(reason) {
    super(reason);
    this.refused = reason;
  }
}

// A position stands for each whole 1024 bytes of a chapter (at least one): its bytes are under one more.
const POSITION_BYTES = 1024;
const positionCounts = new WeakMap();

/** The most bytes the open book's positions list allows a chapter to have, or null when it does not say. */
export function declaredChapterBytes(href, positions = shownBook.positions) {
  if (!Array.isArray(positions) || !positions.length) return null;
  let counts = positionCounts.get(positions);
  if (!counts) {
    counts = new Map();
    for (const p of positions) counts.set(p?.href, (counts.get(p?.href) || 0) + 1);
    positionCounts.set(positions, counts);
  }
  const n = counts.get(String(href).split('#')[0]);
  return n ? (n + 1) * POSITION_BYTES : null;
}

const linksByHref = new WeakMap();

/**
 * The open book's reading-order link of `href` (without its "#" part), or undefined. Looked up in a table
 * made once per book: counting pages and searching ask for every chapter, and the toolkit's own lookup
 * goes through the whole reading order each time.
 */
export function readingOrderLink(href) {
  const order = shownBook.publication?.readingOrder;
  if (!order?.items) return undefined;
  let table = linksByHref.get(order);
  if (!table) {
    table = new Map();
    for (const link of order.items) if (!table.has(link.href)) table.set(link.href, link);
    linksByHref.set(order, table);
  }
  return table.get(String(href).split('#')[0]);
}

/** The address of a reading-order href of the open book. */
export function chapterUrl(href, base = shownBook.manifestUrl) {
  return readingOrderLink(href)?.toURL(base) || new URL(href, base).href;
}

const chapterTooLarge = () => new ChapterRefused(CHAPTER_TOO_LARGE);

/**
 * The body of an answer as UTF-8 text, read no further than `limit` bytes; beyond, the reading stops and
 * `tooLarge()` is thrown (ChapterRefused for a chapter).
 */
export const textUpTo = (res, limit = MAX_CHAPTER_BYTES, tooLarge = chapterTooLarge) => bodyTextUpTo(res, limit, tooLarge);

/**
 * The text of the chapter `href` at `url`; fails on a network error or an answer other than 2xx, and with
 * ChapterRefused when it is over the page's size bound.
 */
export async function readChapterAt(url, href, signal) {
  const declared = declaredChapterBytes(href);
  if (declared !== null && declared > MAX_CHAPTER_BYTES + POSITION_BYTES) throw new ChapterRefused(CHAPTER_TOO_LARGE);
  try {
    return await fetchText(url, MAX_CHAPTER_BYTES, signal);
  } catch (e) {
    if (e?.tooLarge) throw new ChapterRefused(CHAPTER_TOO_LARGE);
    throw e;
  }
}

/**
 * A document of a book other than a chapter (its manifest, its positions list) read as text: fails on an
 * answer other than 2xx and once it passes the largest answer the program sends.
 */
export const readDocumentText = (url, signal) => fetchTextUpTo(url, MAX_DOCUMENT_BYTES, signal);

/** The text of a chapter of the open book (see readChapterAt). */
export const readChapter = (href, signal) => readChapterAt(chapterUrl(href), href, signal);
