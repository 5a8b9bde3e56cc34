// What book frames do with the pointer for highlighting: selection is refused outside highlight mode,
// a drag in highlight mode or a long press opens the highlight menu, and the frame's own context menu
// and dragging are suppressed.
import { navigatorWindows } from '../../core/navigator.js';
import { hl } from './store.js';
import { isLongPress } from './list.js';

const LONG_PRESS_MS = 500;
const LONG_PRESS_SLOP = 10;

let lastContextMenuAt = 0;
/** Whether a book frame opened its context menu within the last `ms` (taps are ignored then). */
export const contextMenuRecent = (ms = 500, now = Date.now()) => now - lastContextMenuAt < ms;

const blockers = new WeakMap();

function refuseSelection(ev) { ev.preventDefault(); }

/** Outside highlight mode a frame refuses to start a selection (and drops the one it has); in it, allows. */
export function blockSelection(win) {
  const doc = win?.document;
  if (!doc) return;
  if (hl.mode) { unblockSelection(win); return; }
  if (blockers.get(doc)) return;
  doc.addEventListener('selectstart', refuseSelection, true);
  blockers.set(doc, true);
  try { win.getSelection()?.removeAllRanges(); } catch { /* a frame on its way out */ }
}

export function unblockSelection(win) {
  const doc = win?.document;
  if (!doc || !blockers.get(doc)) return;
  doc.removeEventListener('selectstart', refuseSelection, true);
  blockers.delete(doc);
}

export function blockSelectionEverywhere() {
  for (const win of navigatorWindows()) blockSelection(win);
}

/**
 * Drag selection and long press in a frame; `open(win, x, y, frame)` shows the menu, Escape in the frame
 * closes it. Once per window.
 */
export function installFrameGestures(win, { open, menuShown, close }) {
  if (!win || win.__vvFrameGestures) return;
  win.__vvFrameGestures = true;
  const frame = () => win.frameElement;
  win.addEventListener('dragstart', (ev) => ev.preventDefault());
  win.addEventListener('keydown', (ev) => { if (ev.key === 'Escape' && menuShown()) close(); });
  win.addEventListener('contextmenu', (ev) => {
    ev.preventDefault();
    lastContextMenuAt = Date.now();
  });

  win.addEventListener('pointerup', (ev) => {
    if (ev.pointerType === 'touch' || ev.button !== 0 || !hl.mode || menuShown()) return;
    if (!String(win.getSelection?.() ?? '').trim()) return;
    open(win, ev.clientX, ev.clientY, frame());
  }, { passive: true });

  let press = null;
  const cancel = () => { if (press) clearTimeout(press.timer); };
  win.addEventListener('pointerdown', (ev) => {
    if (ev.pointerType === 'mouse') return;
    cancel();
    press = { at: Date.now(), x: ev.clientX, y: ev.clientY, moved: 0, fired: false };
    const p = press;
    p.timer = setTimeout(() => { p.fired = true; open(win, p.x, p.y, frame()); }, LONG_PRESS_MS);
  }, { passive: true });
  win.addEventListener('pointermove', (ev) => {
    if (!press || ev.pointerType === 'mouse') return;
    press.moved = Math.max(press.moved, Math.hypot(ev.clientX - press.x, ev.clientY - press.y));
    if (press.moved > LONG_PRESS_SLOP) cancel();
  }, { passive: true });
  win.addEventListener('pointerup', (ev) => {
    if (!press || ev.pointerType === 'mouse') return;
    const p = press;
    press = null;
    clearTimeout(p.timer);
    if (!p.fired && isLongPress(Date.now() - p.at, p.moved) && !menuShown()) open(win, p.x, p.y, frame());
  }, { passive: true });
  win.addEventListener('pointercancel', () => { cancel(); press = null; }, { passive: true });
}
