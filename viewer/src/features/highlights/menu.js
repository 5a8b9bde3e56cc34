// The highlight menu: opened over a selection (or the word under a long press), it adds the passage in
// the chosen colour or removes it when it is highlighted already.
import { reader, $ } from '../../core/book.js';
import { readingLocator } from '../layout/index.js';
import { frameHref, rangeToAnchor, HIGHLIGHT_COLORS } from '../../core/text/index.js';
import { setStatus } from '../../services/status.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { hl, commitHighlights, setColor } from './store.js';
import { findSamePassage, toggleHighlight, wordAt, placeMenu } from './list.js';
import { unblockSelection, blockSelectionEverywhere, navigatorWindows } from './gestures.js';
import { repaintAllHighlights } from './paint.js';

let afterChange = () => {};
let setMode = () => {};
/** What the menu calls after a change (redraw the list) and to leave highlight mode. */
export function connectMenu({ changed, setHighlightMode }) { afterChange = changed; setMode = setHighlightMode; }

export const menuShown = () => !$('highlight-menu').hidden;

/** Colour buttons into `box`; `role` "radio" for the panel's. */
export function renderSwatches(box, onPick, role) {
  const buttons = HIGHLIGHT_COLORS.map((color, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'swatch';
    b.style.background = color;
    b.setAttribute('aria-label', `색 ${i + 1}`);
    b.setAttribute('aria-checked', color === hl.color ? 'true' : 'false');
    if (role) b.setAttribute('role', role);
    b.addEventListener('click', (ev) => {
      ev.stopPropagation();
      setColor(color);
      onPick();
    });
    return b;
  });
  box.replaceChildren(...buttons);
}

let redrawPanelSwatches = () => {};
export function connectPanelSwatches(redraw) { redrawPanelSwatches = redraw; }

export function renderMenuSwatches() {
  renderSwatches($('highlight-menu-colors'), () => { renderMenuSwatches(); redrawPanelSwatches(); });
}

/** Selects the word at a point of a frame when nothing is selected; its text, or ''. */
function selectWordAt(win, x, y) {
  const doc = win.document;
  let node = null;
  let offset = 0;
  if (typeof doc.caretPositionFromPoint === 'function') {
    const pos = doc.caretPositionFromPoint(x, y);
    if (pos) { node = pos.offsetNode; offset = pos.offset; }
  } else if (typeof doc.caretRangeFromPoint === 'function') {
    const r = doc.caretRangeFromPoint(x, y);
    if (r) { node = r.startContainer; offset = r.startOffset; }
  }
  if (!node || node.nodeType !== 3) return '';
  const word = wordAt(node.data, offset);
  if (!word.text) return '';
  const range = doc.createRange();
  range.setStart(node, word.start);
  range.setEnd(node, word.end);
  const sel = win.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  return word.text;
}

/** Opens the menu at a point of a frame (frame coordinates) for its selection. */
export function openHighlightMenu(win, x, y, frameEl) {
  if (reader.cont) return;
  unblockSelection(win);
  const sel = win.getSelection();
  let text = String(sel ?? '').trim();
  if (!text) text = selectWordAt(win, x, y).trim();
  const loc = readingLocator();
  if (!text || !loc) return;
  let cfi;
  if (sel && sel.rangeCount) {
    const r = sel.getRangeAt(0);
    cfi = rangeToAnchor(r.startContainer, r.startOffset, r.endContainer, r.endOffset, win.document.documentElement) ?? undefined;
  }
  // The chapter is the one the frame shows (a spread shows two; the locator names one of them).
  const href = frameHref(win) ?? loc.href;
  const sameChapter = href === loc.href;
  hl.pending = {
    text,
    href,
    progression: sameChapter ? (loc.locations?.progression ?? 0) : 0,
    position: sameChapter ? loc.locations?.position : undefined,
    cfi,
  };
  if (hl.pending.position === undefined) delete hl.pending.position;
  if (hl.pending.cfi === undefined) delete hl.pending.cfi;

  const exists = !!findSamePassage(hl.index, hl.pending);
  $('highlight-menu-label').textContent = exists ? '하이라이트 삭제' : '하이라이트';
  $('highlight-menu-colors').hidden = exists;
  if (!exists) renderMenuSwatches();

  const menu = $('highlight-menu');
  menu.style.visibility = 'hidden';
  menu.hidden = false;
  const box = menu.getBoundingClientRect();
  const offset = frameEl?.getBoundingClientRect() ?? { left: 0, top: 0 };
  const at = placeMenu(x + offset.left, y + offset.top, box.width, box.height, window.innerWidth, window.innerHeight);
  menu.style.left = `${at.left}px`;
  menu.style.top = `${at.top}px`;
  menu.style.visibility = '';
  if (hl.mode) setMode(false);
}

export function closeHighlightMenu() {
  $('highlight-menu').hidden = true;
  hl.pending = null;
  blockSelectionEverywhere();
}

/** Adds the pending passage in the current colour, or removes it when it is there already. */
export function applyHighlightMenu() {
  if (!hl.pending) return;
  const { list, added } = toggleHighlight(hl.list, hl.index, { ...hl.pending, color: hl.color, at: Date.now() });
  if (!commitHighlights(list)) return;
  trackEvent('highlight', { op: added ? 'add' : 'remove' });
  repaintAllHighlights();
  afterChange();
  for (const win of navigatorWindows()) {
    try { win.getSelection()?.removeAllRanges(); } catch { /* a frame on its way out */ }
  }
  setStatus('완료');
}

export function initMenu() {
  $('highlight-menu-action').addEventListener('click', () => {
    applyHighlightMenu();
    closeHighlightMenu();
  });
  // After the page's own Escape handling (capturing: full screen stays while the menu closes).
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape' && menuShown()) closeHighlightMenu(); });
}
