// The highlight menu: opened over a selection (or the word under a long press), it adds the passage in
// the chosen colour or removes it when it is highlighted already.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { readingLocator } from '../../core/reading-place.js';
import { navigatorWindows } from '../../core/navigator.js';
import { frameHref, rangeToAnchor } from '../../core/text/index.js';
import { setStatus } from '../../services/status.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { hl, commitHighlights, menuShown } from './store.js';
import { findSamePassage, toggleHighlight, wordAt, placeMenu } from './list.js';
import { unblockSelection, blockSelectionEverywhere } from './gestures.js';
import { repaintAllHighlights } from './paint.js';
import { renderSwatches } from './swatches.js';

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

/**
 * Wires the menu (once, at start); `panel` is the highlight panel (its list, mode and colour buttons follow
 * the menu). Returns {open(win, x, y, frame), close()}.
 */
export function createHighlightMenu({ panel }) {
  function renderMenuSwatches() {
    renderSwatches($('highlight-menu-colors'), () => { renderMenuSwatches(); panel.renderPanelSwatches(); });
  }

  /** Opens the menu at a point of a frame (frame coordinates) for its selection. */
  function openHighlightMenu(win, x, y, frameEl) {
    if (shownBook.continuous) return;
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
    if (hl.mode) panel.setHighlightMode(false);
  }

  function closeHighlightMenu() {
    $('highlight-menu').hidden = true;
    hl.pending = null;
    blockSelectionEverywhere();
  }

  /** Adds the pending passage in the current colour, or removes it when it is there already. */
  function applyHighlightMenu() {
    if (!hl.pending) return;
    const { list, added } = toggleHighlight(hl.list, hl.index, { ...hl.pending, color: hl.color, at: Date.now() });
    if (!commitHighlights(list)) return;
    trackEvent('highlight', { op: added ? 'add' : 'remove' });
    repaintAllHighlights();
    panel.renderHighlightList();
    for (const win of navigatorWindows()) {
      try { win.getSelection()?.removeAllRanges(); } catch { /* a frame on its way out */ }
    }
    setStatus('완료');
  }

  $('highlight-menu-action').addEventListener('click', () => {
    applyHighlightMenu();
    closeHighlightMenu();
  });
  // After the page's own Escape handling (capturing: full screen stays while the menu closes).
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape' && menuShown()) closeHighlightMenu(); });

  return { open: openHighlightMenu, close: closeHighlightMenu };
}
