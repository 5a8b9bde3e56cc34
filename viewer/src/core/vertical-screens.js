// The screens of a vertically written chapter. The navigator shows such a chapter as one sideways strip
// that the page moves itself; where each screen starts is worked out from where the columns lie, so a
// screen shows whole columns and the next starts with the first one it could not show.
import { linePitch } from './line-pitch.js';
import { verticalStep, verticalScreenStarts, screenAtOffset } from './rules.js';

// Pieces of a column that are not text: pictures and other replaced content.
const REPLACED = 'img, svg, video, canvas, object, embed, iframe, math';

const cache = new WeakMap();

/** The strip's scrolling figures: its element, width of a screen, end, offset shown and direction. */
export function stripOf(win) {
  const doc = win.document;
  const el = doc.scrollingElement || doc.documentElement;
  const width = win.innerWidth;
  return {
    el,
    width,
    max: Math.max(0, el.scrollWidth - width),
    pos: Math.abs(el.scrollLeft),
    // Right-to-left columns (vertical-rl) scroll to negative offsets.
    leftward: win.getComputedStyle(el).writingMode !== 'vertical-lr',
  };
}

/** Moves the strip to sideways offset `pos` from its first screen. */
export function scrollStrip(win, pos) {
  const strip = stripOf(win);
  const at = Math.min(strip.max, Math.max(0, pos));
  strip.el.scrollLeft = strip.leftward ? -at : at;
}

/**
 * The pieces of the chapter's columns as {from, to}: how far their near and far edges lie from the first
 * screen's near edge (the right edge in right-to-left columns), and the first screen's margin before its
 * first column.
 */
function columnPieces(win, strip) {
  const doc = win.document;
  const { width, pos, leftward } = strip;
  // Distance from the near edge of the first screen, whatever the strip shows now.
  const along = leftward ? (x) => width - x + pos : (x) => x + pos;
  const pieces = [];
  const add = (r) => {
    if (r.width <= 0 || r.height <= 0) return;
    const a = along(leftward ? r.right : r.left);
    const b = along(leftward ? r.left : r.right);
    pieces.push({ from: a, to: b });
  };
  const body = doc.body;
  if (!body) return { pieces, margin: 0 };
  const range = doc.createRange();
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!/\S/.test(n.data)) continue;
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) add(r);
  }
  for (const el of body.querySelectorAll(REPLACED)) add(el.getBoundingClientRect());
  const box = body.getBoundingClientRect();
  const margin = Math.max(0, Math.min(width / 4, along(leftward ? box.right : box.left)));
  return { pieces, margin };
}

/**
 * The screens of the vertically written chapter in frame window `win`: where each starts (`starts`,
 * sideways offsets), the one shown (`cur`) and the offset shown (`pos`). Worked out again when the
 * strip's size changes.
 */
export function verticalScreens(win) {
  const doc = win.document;
  const strip = stripOf(win);
  const key = `${strip.width}x${win.innerHeight}:${strip.el.scrollWidth}x${strip.el.scrollHeight}:${doc.fonts?.status}`;
  let known = cache.get(doc);
  if (!known || known.key !== key) {
    const { pieces, margin } = columnPieces(win, strip);
    const step = verticalStep(linePitch(doc), strip.width);
    known = { key, starts: verticalScreenStarts(pieces, { width: strip.width, max: strip.max, margin, step }) };
    cache.set(doc, known);
  }
  return { starts: known.starts, pos: strip.pos, cur: screenAtOffset(known.starts, strip.pos) };
}
