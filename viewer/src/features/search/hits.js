// Finding a query in the text of chapters: hits with the position they fall on and a snippet around them.
import { findOccurrences } from '../../core/text/index.js';

export const MAX_HITS = 100;
export const MAX_MARKS = 50;
const SNIPPET_CONTEXT = 30;

/** The text a hit shows: up to 30 characters either side, white space runs as one blank. */
export function snippetAt(text, start, length) {
  return text.slice(Math.max(0, start - SNIPPET_CONTEXT), start + length + SNIPPET_CONTEXT).replace(/\s+/g, ' ');
}

/** Index of the position entry a hit at offset `d` of a text of length `n` falls on, of `k` entries. */
export const positionIndexAt = (d, n, k) => Math.min(k - 1, Math.floor((d / Math.max(1, n)) * k));

/**
 * Hits of `query` (trimmed) in one chapter's text: {position, snippet}, at most `limit`. `entries` are the
 * chapter's entries of the positions list; a hit's position is 0 when its entry has none.
 */
export function chapterHits(text, query, entries, limit = MAX_HITS) {
  if (!entries.length || limit <= 0) return [];
  return findOccurrences(text, query, limit).map(({ start, end }) => ({
    position: entries[positionIndexAt(start, text.length, entries.length)]?.locations?.position ?? 0,
    snippet: snippetAt(text, start, end - start),
  }));
}

/** A snippet split around the first case-insensitive occurrence of the query, for marking it. */
export function splitSnippet(snippet, query) {
  const [hit] = findOccurrences(snippet, String(query ?? '').trim(), 1);
  if (!hit) return { before: snippet, match: '', after: '' };
  return { before: snippet.slice(0, hit.start), match: snippet.slice(hit.start, hit.end), after: snippet.slice(hit.end) };
}

/** Context of an occurrence for a text locator: the occurrence and up to 32 characters either side. */
export function quoteAt(text, start, end, context = 32) {
  return { highlight: text.slice(start, end), before: text.slice(Math.max(0, start - context), start), after: text.slice(end, end + context) };
}
