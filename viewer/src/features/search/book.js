// Searching the whole book: every chapter of the reading order read and searched in order, until 100 hits.
// A few chapters are fetched ahead while one is searched; parsing and searching go in slices that give the
// page its turn, so the reader keeps answering while a long book is searched.
import { parseChapter, searchableText } from '../../core/text/index.js';
import { chapterHits, MAX_HITS } from './hits.js';
import { pacer } from '../../core/pace.js';

// Chapters fetched ahead of the one searched: a few at first, more as the search goes on (each read waits
// mostly on its answer, so many at once keep a long book's search short), and at most so many characters
// of their text held at once.
const FIRST_READS = 4;
const MOST_READS = 24;
const READ_AHEAD_CHARS = 8 * 1024 * 1024;

/**
 * The text a search reads of a chapter: its body's text, so titles and style sheets in the head never
 * match, without the readings of ruby annotations; nothing of a chapter the page will not lay out.
 */
export function chapterSearchText(source) {
  const { doc, refused } = parseChapter(source);
  if (refused) return '';
  return searchableText(doc.body ?? doc.documentElement);
}

/**
 * Book hits {position, snippet} of `query` in reading order, at most 100. `read(href, signal)` gives a
 * chapter's text (a chapter that cannot be read is left out); `current()` false, or `signal` aborted, ends
 * the search early with the hits so far. The reads still under way when the search ends are aborted
 * through the signal they were given: once a search has its 100 hits, the chapters read ahead are not wanted.
 */
export async function searchBook(query, { readingOrder, positions, read, current = () => true, signal }) {
  const q = String(query ?? '').trim();
  if (!q || !readingOrder?.length) return [];
  const live = () => current() && !signal?.aborted;
  const byHref = new Map();
  for (const p of positions || []) {
    if (!byHref.has(p.href)) byHref.set(p.href, []);
    byHref.get(p.href).push(p);
  }
  const items = readingOrder.filter((item) => byHref.get(item.href)?.length);
  const ended = new AbortController();
  const readSignal = signal ? AbortSignal.any([signal, ended.signal]) : ended.signal;
  const texts = new Map();
  let held = 0;
  let next = 0;
  // Starts reads in order while the window ahead of `from` has room and their text stays under the bound.
  const readAhead = (from) => {
    next = Math.max(next, from);
    const window = Math.min(MOST_READS, FIRST_READS + from);
    while (next < items.length && next < from + window && (next === from || held < READ_AHEAD_CHARS)) {
      const href = items[next].href;
      texts.set(next, Promise.resolve().then(() => read(href, readSignal)).then((text) => {
        held += text?.length ?? 0;
        return text;
      }).catch(() => null));
      next++;
    }
  };
  const pace = pacer();
  const hits = [];
  try {
    for (let i = 0; i < items.length && hits.length < MAX_HITS; i++) {
      readAhead(i);
      const source = await texts.get(i);
      texts.delete(i);
      held -= source?.length ?? 0;
      if (!live()) return hits;
      if (source === null) continue;
      await pace();
      if (!live()) return hits;
      hits.push(...chapterHits(chapterSearchText(source), q, byHref.get(items[i].href), MAX_HITS - hits.length));
    }
    return hits;
  } finally {
    ended.abort();
  }
}
