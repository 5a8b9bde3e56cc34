// Hits in the chapter on screen marked through the navigator's own decorations (group "search-hits"):
// the navigator's frame scripts place them, so the book's markup is never touched here.
import { Locator, LocatorText } from '@readium/shared';
import { visibleFrame, frameManagers, sendToFrame, frameWindow } from '../../core/navigator.js';
import { frameHref, findOccurrences, SEARCH_TINT } from '../../core/text/index.js';
import { quoteAt, MAX_MARKS } from './hits.js';

export const SEARCH_GROUP = 'search-hits';

const send = (manager, data) => sendToFrame(manager, 'decorate', data);

/** Decorations of the occurrences of `query` in a chapter's text (at most 50). */
export function searchDecorations(href, text, query) {
  const out = [];
  findOccurrences(text, query, MAX_MARKS).forEach(({ start, end }, i) => {
    try {
      const locator = new Locator({ href, type: 'application/xhtml+xml', text: new LocatorText(quoteAt(text, start, end)) });
      out.push({ id: `sr-${i}`, locator: locator.serialize(), style: { type: 'highlight', tint: SEARCH_TINT } });
    } catch { /* an occurrence without a locator is left out */ }
  });
  return out;
}

/** Empties the group in every navigator frame. */
export function clearSearchDecorations() {
  for (const m of frameManagers()) send(m, { group: SEARCH_GROUP, action: 'clear' });
}

/** Replaces the group by `decorations` in the frame that shows `href`. */
export function showSearchDecorations(href, decorations) {
  clearSearchDecorations();
  for (const m of frameManagers()) {
    const win = frameWindow(m);
    if (!win || frameHref(win) !== href) continue;
    for (const decoration of decorations) send(m, { group: SEARCH_GROUP, action: 'add', decoration });
  }
}

/** The chapter on screen: the reading-order href the visible frame shows. */
export const chapterOnScreen = () => {
  const win = visibleFrame()?.contentWindow;
  return win ? frameHref(win) : undefined;
};
