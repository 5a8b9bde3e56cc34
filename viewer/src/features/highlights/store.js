// The open book's highlights in the page: the list, its index, the chosen colour, highlight mode, the
// passage of the open menu and the list filter; stored per book after every change.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { emit } from '../../core/events.js';
import { safeSetItem, setStatus } from '../../services/status.js';
import { parseHighlights, indexHighlights, storedColor } from './list.js';

const COLOR_KEY = 'highlight-color';
export const NOT_SAVED = '저장 공간이 부족해 하이라이트를 저장하지 못했습니다.';

export const hl = {
  list: [],
  index: indexHighlights([]),
  color: storedColor(readStored(COLOR_KEY)),
  mode: false,
  pending: null,
  filter: '',
};

/** Whether the highlight menu is open over a passage (`pending`). */
export const menuShown = () => !$('highlight-menu').hidden;

function readStored(key) {
  try { return globalThis.localStorage?.getItem(key) ?? null; } catch { return null; }
}

export const highlightsKey = (bookId = shownBook.bookId) => `highlights:${bookId}`;

export function setHighlights(list) {
  hl.list = list;
  hl.index = indexHighlights(list);
}

export const loadHighlights = () => parseHighlights(readStored(highlightsKey()));

/** Stores the list; false when the storage refused it even after making room. */
export const saveHighlights = (list = hl.list) => safeSetItem(highlightsKey(), JSON.stringify(list));

/**
 * Makes a changed list the book's list only once it is stored: a change the storage refuses is reported
 * and not shown, so the list on screen is always the list that will be there after a reload.
 */
export function commitHighlights(list) {
  if (!saveHighlights(list)) {
    setStatus(NOT_SAVED);
    return false;
  }
  setHighlights(list);
  emit('highlights-changed', { list });
  return true;
}

export function setColor(color) {
  hl.color = storedColor(color);
  safeSetItem(COLOR_KEY, hl.color);
}
