// Hits in the chapter on screen marked through the navigator's own decorations (group "search-hits"):
// the navigator's frame scripts place them, so the book's markup is never touched here.
//
// The navigator places a text locator by comparing its quote, loosely, with every place of the quote in
// the text of the locator's element (the whole body when it names none): for a short word in a long
// chapter that was seconds per mark. So each hit is found here in the frame's own document and its
// locator names the element that holds it, with the context taken from that element's text; the marks go
// to the frame a few at a time.
import { Locator, LocatorLocations, LocatorText } from '@readium/shared';
import { visibleFrame, frameManagers, sendToFrame, frameWindow } from '../../core/navigator.js';
import { frameHref, findOccurrences, textRangeMapper, searchTextNodes, SEARCH_TINT } from '../../core/text/index.js';
import { quoteAt, MAX_MARKS } from './hits.js';
import { yieldToPage } from '../../core/pace.js';

export const SEARCH_GROUP = 'search-hits';
const MARKS_PER_TURN = 5;

const send = (manager, data) => sendToFrame(manager, 'decorate', data);

function hitDecoration(href, i, quote, cssSelector) {
  try {
    const locator = new Locator({
      href,
      type: 'application/xhtml+xml',
      text: new LocatorText(quote),
      ...(cssSelector ? { locations: new LocatorLocations({ otherLocations: new Map([['cssSelector', cssSelector]]) }) } : {}),
    });
    return { id: `sr-${i}`, locator: locator.serialize(), style: { type: 'highlight', tint: SEARCH_TINT } };
  } catch {
    return null; // an occurrence without a locator is left out
  }
}

/** Decorations of the occurrences of `query` in a chapter's text (at most 50), located by their text alone. */
export function searchDecorations(href, text, query) {
  return findOccurrences(text, query, MAX_MARKS)
    .map(({ start, end }, i) => hitDecoration(href, i, quoteAt(text, start, end)))
    .filter(Boolean);
}

/** A selector that names `el` alone in its document: its id, else its place under the root element. */
export function elementSelector(el) {
  const doc = el.ownerDocument;
  const steps = [];
  for (let e = el; e && e !== doc.documentElement; e = e.parentElement) {
    if (e.id && doc.querySelectorAll(`#${CSS.escape(e.id)}`).length === 1) {
      steps.unshift(`#${CSS.escape(e.id)}`);
      return steps.join(' > ');
    }
    let n = 1;
    for (let s = e.previousElementSibling; s; s = s.previousElementSibling) n++;
    steps.unshift(`:nth-child(${n})`);
  }
  return [':root', ...steps].join(' > ');
}

/** Where a point in a text node of `el` stands in `el`'s text content (-1 when it is not in `el`). */
function offsetIn(el, node, offset) {
  const walker = el.ownerDocument.createTreeWalker(el, 4 | 8 /* text, CDATA */);
  let at = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n === node) return at + offset;
    at += n.length;
  }
  return -1;
}

/**
 * The decorations of the occurrences of `query` in a frame document (at most 50): found in its text
 * without ruby readings, each located by the element that holds the whole hit and a quote of that
 * element's text (the readings inside the hit included, as the navigator reads the element).
 */
export function frameSearchDecorations(href, doc, query) {
  const body = doc?.body;
  if (!body) return [];
  const nodes = searchTextNodes(body);
  const text = nodes.map((n) => n.data).join('');
  const place = textRangeMapper(nodes.map((n) => n.length));
  const out = [];
  findOccurrences(text, query, MAX_MARKS).forEach(({ start, end }, i) => {
    const m = place(start, end);
    if (!m) return;
    const first = nodes[m.startNode];
    const last = nodes[m.endNode];
    let el = first.parentElement;
    while (el && !el.contains(last)) el = el.parentElement;
    if (!el) return;
    const from = offsetIn(el, first, m.startOffset);
    const to = offsetIn(el, last, m.endOffset);
    if (from < 0 || to <= from) return;
    const decoration = hitDecoration(href, i, quoteAt(el.textContent, from, to), elementSelector(el));
    if (decoration) out.push(decoration);
  });
  return out;
}

/** Empties the group in every navigator frame. */
export function clearSearchDecorations() {
  for (const m of frameManagers()) send(m, { group: SEARCH_GROUP, action: 'clear' });
}

/**
 * Replaces the group, in every frame that shows `href`, by the decorations of `query` there; the marks
 * go a few at a time with the page's turn between, until `live()` says the search ended.
 */
export async function showSearchDecorations(href, query, live = () => true) {
  clearSearchDecorations();
  for (const m of frameManagers()) {
    const win = frameWindow(m);
    if (!win || frameHref(win) !== href) continue;
    const decorations = frameSearchDecorations(href, win.document, query);
    for (let i = 0; i < decorations.length; i++) {
      if (i && i % MARKS_PER_TURN === 0) {
        await yieldToPage();
        if (!live()) return;
      }
      send(m, { group: SEARCH_GROUP, action: 'add', decoration: decorations[i] });
    }
  }
}

/** The chapter on screen: the reading-order href the visible frame shows. */
export const chapterOnScreen = () => {
  const win = visibleFrame()?.contentWindow;
  return win ? frameHref(win) : undefined;
};
