// The chapter list of the open navigator book: the hrefs of its positions list in order, one chapter per
// run of equal hrefs, each with its number of positions. Page numbers count screens per chapter, and
// frames, highlights and search find their chapter in it.
import { shownBook } from './book.js';

/** Chapters of a positions list: [{href, positions}] in order. */
export function buildChapters(positions) {
  const out = [];
  for (const p of positions || []) {
    const href = String(p?.href ?? '');
    const last = out[out.length - 1];
    if (last && last.href === href) last.positions++;
    else out.push({ href, positions: 1 });
  }
  return out;
}

/** The open book's chapters (empty while no navigator book is open). */
export const chapters = () => shownBook.chapters;
export const chapterHrefs = () => shownBook.chapters.map((c) => c.href);
