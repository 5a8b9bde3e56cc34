// The bookmark list ("스크랩") of a book: stored places kept in order of their position.
import { readPlace, savedFromLocator } from './saved.js';

/** The stored list; text that is not a JSON list, and entries that are no place, read as nothing. */
export function parseScraps(text) {
  let v;
  try { v = JSON.parse(text); } catch { return []; }
  return Array.isArray(v) ? v.map(readPlace).filter(Boolean) : [];
}

const positionOf = (p) => (typeof p.position === 'number' ? p.position : 0);

/** Index of the bookmark at `place` (same href and position, both missing counting as equal), or -1. */
export function bookmarkIndex(list, place) {
  if (!place) return -1;
  return list.findIndex((b) => b.href === place.href && b.position === place.position);
}

/**
 * The list after the bookmark button was pressed at a reading locator: the bookmark there is removed, or
 * a new one is added and the list sorted by position (stable, so a new one follows those of equal position).
 * The same list comes back when there is no place.
 */
export function toggleBookmark(list, locator, now = Date.now()) {
  const place = savedFromLocator(locator, now);
  if (!place) return list;
  const i = bookmarkIndex(list, place);
  if (i >= 0) return list.filter((_, k) => k !== i);
  return [...list, place].sort((a, b) => positionOf(a) - positionOf(b));
}

/** Bookmarks are told apart by the time they were made: every one saved at `at` goes. */
export const removeBookmarksAt = (list, at) => list.filter((b) => b.at !== at);

/** The text of a bookmark: its page of the book's total, "≈" while pages are estimated. */
export function scrapLabel(page, total, known) {
  if (!(page >= 1)) return '쪽 계산 중…';
  return `${known ? '' : '≈'}${page} / ${total}쪽`;
}
