// Chapters are read outside the navigator (searching, the continuous view) straight from the book's
// address: the navigator's own fetcher would parse every chapter once more to check it.
import { shownBook } from '../book.js';

/** The address of a reading-order href of the open book. */
export function chapterUrl(href, base = shownBook.manifestUrl) {
  const link = shownBook.publication?.readingOrder?.findWithHref(String(href).split('#')[0]);
  return link?.toURL(base) || new URL(href, base).href;
}

/** The text of a chapter; fails on a network error or an answer other than 2xx. */
export async function readChapter(href, signal) {
  const res = await fetch(chapterUrl(href), { signal });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.text();
}
