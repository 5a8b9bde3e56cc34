// The first text on screen of a navigator frame, as a place that survives a new layout: the element it
// lies in (a CSS selector from the body) and a short quote with its context. A font, column or line
// change moves every scroll offset and the navigator's positions are a coarse grid, but the text
// itself stays, so going back to the quote shows the same words again.
import { scrollsBackward } from './toolkit/column-snapper.js';

const QUOTE = 32;
const CONTEXT = 32;
const BLOCKS = 'p, li, h1, h2, h3, h4, h5, h6, blockquote, pre, td, th, dd, dt, figcaption, div, section, article, aside, body';

/**
 * Where a box lies against the view: -1 before it (already read), 0 on it, 1 after it. `axis` is
 * "down" for documents that scroll down, "sideways" for columns and vertical writing; `backward` is
 * true when sideways progress runs towards the left.
 */
export function sideOf(r, { axis, backward, width, height }) {
  if (axis === 'down') return r.bottom <= 0 ? -1 : (r.top >= height ? 1 : 0);
  if (backward) return r.left >= width ? -1 : (r.right <= 0 ? 1 : 0);
  return r.right <= 0 ? -1 : (r.left >= width ? 1 : 0);
}

function textNodes(doc) {
  const out = [];
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (/\S/.test(n.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT),
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n);
  return out;
}

/** The first index in [lo, hi) whose side is not -1; rectless items count as lying before the view. */
function firstNotBefore(lo, hi, sideAt) {
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sideAt(mid) === -1) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The first character on screen: {node, offset}, or null when no text shows. */
export function firstVisibleCharacter(win, axis) {
  const doc = win.document;
  if (!doc?.body) return null;
  const view = { axis, backward: scrollsBackward(win), width: win.innerWidth, height: win.innerHeight };
  const range = doc.createRange();
  const rectSide = (rects, pick) => (rects.length ? sideOf(pick(rects), view) : -1);

  const nodes = textNodes(doc);
  // A node lies before the view when its last box does.
  const nodeSide = (i) => { range.selectNodeContents(nodes[i]); return rectSide(range.getClientRects(), (r) => r[r.length - 1]); };
  for (let i = firstNotBefore(0, nodes.length, nodeSide); i < nodes.length; i++) {
    const node = nodes[i];
    const charSide = (k) => { range.setStart(node, k); range.setEnd(node, k + 1); return rectSide(range.getClientRects(), (r) => r[0]); };
    const k = firstNotBefore(0, node.data.length, charSide);
    if (k >= node.data.length) continue;
    return charSide(k) === 0 ? { node, offset: k } : null;
  }
  return null;
}

function selectorOf(el) {
  const parts = [];
  for (let e = el; e && e.localName !== 'body'; e = e.parentElement) {
    const index = Array.prototype.indexOf.call(e.parentElement?.children ?? [], e) + 1;
    parts.unshift(`${e.localName}:nth-child(${index})`);
  }
  return ['body', ...parts].join(' > ');
}

/** The text of `el` before the character (node, offset), by walking its text nodes. */
function offsetIn(el, node, offset) {
  const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let n = 0;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (t === node) return n + offset;
    n += t.data.length;
  }
  return n;
}

/**
 * The first text on screen as locator parts: `cssSelector` of its block and `text` {highlight, before,
 * after}. Null when the frame shows no text (a picture, an empty page).
 */
export function firstVisibleQuote(win, axis) {
  const hit = firstVisibleCharacter(win, axis);
  if (!hit) return null;
  const block = hit.node.parentElement?.closest(BLOCKS) ?? win.document.body;
  const text = block.textContent;
  const at = offsetIn(block, hit.node, hit.offset);
  let end = Math.min(text.length, at + QUOTE);
  // Ends the quote at a word boundary when one is near, so it reads as words.
  const space = text.lastIndexOf(' ', end);
  if (space > at + QUOTE / 2) end = space;
  return {
    cssSelector: selectorOf(block),
    text: { highlight: text.slice(at, end), before: text.slice(Math.max(0, at - CONTEXT), at), after: text.slice(end, end + CONTEXT) },
  };
}

/** The range of a quote made by firstVisibleQuote in `doc`, or null when the text is no longer there. */
export function rangeOfQuote(doc, cssSelector, text) {
  if (!text?.highlight || !doc?.body) return null;
  let block = null;
  try { block = cssSelector ? doc.querySelector(cssSelector) : null; } catch { block = null; }
  block = block ?? doc.body;
  const all = block.textContent;
  let at = all.indexOf((text.before ?? '') + text.highlight);
  if (at >= 0) at += (text.before ?? '').length;
  else at = all.indexOf(text.highlight);
  if (at < 0) return null;
  const walker = doc.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(), n = 0; t; n += t.data.length, t = walker.nextNode()) {
    if (at < n + t.data.length) {
      const range = doc.createRange();
      range.setStart(t, at - n);
      range.setEnd(t, Math.min(t.data.length, at - n + 1));
      return range;
    }
  }
  return null;
}
