// Painting highlights and search hits into book frames with the CSS Custom Highlight API: the book's
// document is never changed apart from the style element that holds the highlight rules.
import {
  HIGHLIGHT_COLORS, ensureHighlightRules, anchorToRange, frameText, normalizeText, findWithContext, findOccurrences,
  frameHref, searchTextNodes,
} from '../../core/text/index.js';
import { announceFrameServices, visibleFrame } from '../../core/navigator.js';
import { yieldToPage } from '../../core/pace.js';
import { hl } from './store.js';
import { colorIndex } from './list.js';

const SEARCH_MARKS = 50;

const search = { query: '' };

/** The query whose hits are tinted in every frame (empty: none). */
export function setSearchQuery(query) { search.query = String(query ?? ''); }

function anchoredRange(doc, cfi) {
  const r = anchorToRange(doc.documentElement, cfi);
  if (!r) return null;
  try {
    const range = doc.createRange();
    range.setStart(r.startNode, r.startOffset);
    range.setEnd(r.endNode, r.endOffset);
    return range.collapsed ? null : range;
  } catch {
    return null;
  }
}

const normalized = (s) => normalizeText(s ?? '').text;
// Context is collapsed like the frame text, but keeps its blank next to the passage ("the " before
// "whale"): trimmed, it could never match where the passage follows a blank.
const collapse = (s) => String(s ?? '').replace(/\s+/g, ' ');
const contextBefore = (s) => collapse(s).trimStart() || undefined;
const contextAfter = (s) => collapse(s).trimEnd() || undefined;

function textRange(text, h) {
  const needle = normalized(h.text);
  if (!needle) return null;
  const at = findWithContext(text.normalized.text, needle, contextBefore(h.before), contextAfter(h.after));
  return at < 0 ? null : text.rangeOf(at, at + needle.length);
}

/** Paints the highlights of chapter `href` and the search hits into a frame window. */
export function paintHighlights(win, href) {
  const doc = win?.document;
  if (!doc?.body || !win.CSS?.highlights || typeof win.Highlight !== 'function') return;
  ensureHighlightRules(doc);
  let text = null;
  const frameTextOnce = () => (text ??= frameText(doc));
  const buckets = HIGHLIGHT_COLORS.map(() => []);
  for (const h of hl.index.byHref.get(href) || []) {
    const range = (h.cfi && anchoredRange(doc, h.cfi)) || textRange(frameTextOnce(), h);
    if (range) buckets[colorIndex(h.color)].push(range);
  }
  buckets.forEach((ranges, i) => {
    if (ranges.length) win.CSS.highlights.set(`hl-${i}`, new win.Highlight(...ranges));
    else win.CSS.highlights.delete(`hl-${i}`);
  });
  // Search hits are found as the line reads, without the readings of ruby annotations.
  const hitText = search.query ? frameText(doc, undefined, searchTextNodes(doc.body)) : null;
  const hits = hitText
    ? findOccurrences(hitText.normalized.text, search.query, SEARCH_MARKS)
      .map((o) => hitText.rangeOf(o.start, o.end)).filter(Boolean)
    : [];
  if (hits.length) win.CSS.highlights.set('search', new win.Highlight(...hits));
  else win.CSS.highlights.delete('search');
}

/**
 * Frame services, then a fresh paint of every navigator frame that shows a chapter: the frame on screen
 * first, the others each after the page's turn (a long chapter takes a while to read through).
 */
export async function repaintAllHighlights() {
  announceFrameServices();
  const shown = visibleFrame();
  const frames = [...document.querySelectorAll('#nav-host iframe')].sort((a, b) => (b === shown) - (a === shown));
  for (const [i, f] of frames.entries()) {
    if (i) await yieldToPage();
    const win = f.contentWindow;
    const href = win && frameHref(win);
    if (href) paintHighlights(win, href);
  }
}
