// Searching the whole book: every chapter of the reading order read and searched in order, until 100 hits.
import { parseChapter } from '../../core/text/index.js';
import { chapterHits, MAX_HITS } from './hits.js';

const READ_AHEAD = 4;

/**
 * The text a search reads of a chapter: its body's text, so titles and style sheets in the head never
 * match; nothing of a chapter the page will not lay out.
 */
export function chapterSearchText(source) {
  const { doc, refused } = parseChapter(source);
  if (refused) return '';
  return (doc.body ?? doc.documentElement)?.textContent ?? '';
}

/**
 * Book hits {position, snippet} of `query` in reading order, at most 100. `read(href)` gives a chapter's
 * text (a chapter that cannot be read is left out); `current()` false ends the search early. A few
 * chapters are read ahead while one is searched.
 */
export async function searchBook(query, { readingOrder, positions, read, current = () => true }) {
  const q = String(query ?? '').trim();
  if (!q || !readingOrder?.length) return [];
  const byHref = new Map();
  for (const p of positions || []) {
    if (!byHref.has(p.href)) byHref.set(p.href, []);
    byHref.get(p.href).push(p);
  }
  const items = readingOrder.filter((item) => byHref.get(item.href)?.length);
  const texts = new Map();
  const readAt = (i) => {
    if (i < items.length && i >= 0 && !texts.has(i)) texts.set(i, Promise.resolve().then(() => read(items[i].href)).catch(() => null));
  };
  const hits = [];
  for (let i = 0; i < items.length && hits.length < MAX_HITS; i++) {
    for (let k = i; k < i + READ_AHEAD; k++) readAt(k);
    const source = await texts.get(i);
    texts.set(i, null);
    if (!current()) return hits;
    if (source === null) continue;
    hits.push(...chapterHits(chapterSearchText(source), q, byHref.get(items[i].href), MAX_HITS - hits.length));
  }
  return hits;
}
