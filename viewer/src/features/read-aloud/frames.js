// Where the player reads: the frame on screen (the navigator's, or the continuous view's first chapter
// frame that reaches into the view), and how many screens ahead of the current one a sentence lies.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { visibleFrame } from '../../core/navigator.js';
import { frameHref } from '../../core/text/index.js';

const scrollArea = () => document.querySelector('.cont-scroll') || $('reader-container');

/** {w, href} of a frame window: its chapter href, else its document's address, else ''. */
export function frameRef(w) {
  let base = '';
  try { base = w.document.baseURI || ''; } catch { /* not readable */ }
  return { w, href: frameHref(w) || base || '' };
}

/** The frame to read, as {w, href}, or null. */
export function readingFrame() {
  if (shownBook.continuous) {
    const top = scrollArea()?.getBoundingClientRect().top ?? 0;
    for (const f of document.querySelectorAll('.cont-item iframe')) {
      if (f.contentWindow && f.getBoundingClientRect().bottom > top + 1) return frameRef(f.contentWindow);
    }
    return null;
  }
  const f = visibleFrame($('nav-host'));
  return f?.contentWindow ? frameRef(f.contentWindow) : null;
}

/**
 * Whether text in the frame advances leftwards: right-to-left text, and vertical writing that runs from
 * right to left (its next lines and screens lie to the left, as in a right-to-left book).
 */
export function isRtlFrame(w) {
  try {
    const doc = w.document;
    const body = doc.body || doc.documentElement;
    const style = w.getComputedStyle(body);
    if (style.direction === 'rtl' || doc.documentElement.getAttribute('dir') === 'rtl') return true;
    return w.getComputedStyle(doc.documentElement).writingMode === 'vertical-rl';
  } catch {
    return false;
  }
}

/** Screens between a horizontal offset and the screen shown (negative: behind it). */
export const screensAcross = (left, right, width, rtl) => {
  const w = width || 1;
  return Math.floor((rtl ? w - right : left) / w);
};

/** Screens of the continuous view between its top and a box at `top` in a chapter frame at `frameTop`. */
export const screensDown = (frameTop, top, areaTop, areaHeight) => (areaHeight > 0 ? Math.floor((frameTop + top - areaTop) / areaHeight) : 0);

/** Screens between the current screen and a DOM range of frame `w`; null when the range has no box. */
export function sentencePageDelta(w, range) {
  let rect;
  try { rect = range.getClientRects()[0] || range.getBoundingClientRect(); } catch { return null; }
  if (!rect || (rect.width === 0 && rect.height === 0)) return null;
  if (shownBook.continuous) {
    const el = w.frameElement;
    if (!el) return null;
    const area = scrollArea();
    return screensDown(el.getBoundingClientRect().top, rect.top, area.getBoundingClientRect().top, area.clientHeight);
  }
  return screensAcross(rect.left, rect.right, w.innerWidth, isRtlFrame(w));
}
