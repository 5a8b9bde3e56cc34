// What every page-turning control shares, whatever the kind of book: a swipe on an element, and the
// console line of a turn.
import { swipeDirection, turnLogLine } from './rules.js';
import { emit } from './events.js';

export function logTurn(dir, result) {
  const line = turnLogLine(dir, result);
  if (line) console[line[0]](line[1]);
}

/** Calls `cb` with +1 (forward) or -1 for a swipe on `el`; `rtl` (a value or a function) flips it. */
export function attachSwipe(el, cb, rtl) {
  let start = null;
  el.addEventListener('touchstart', (ev) => {
    const t = ev.changedTouches[0];
    start = t ? { x: t.clientX, y: t.clientY, at: ev.timeStamp } : null;
  }, { passive: true });
  el.addEventListener('touchend', (ev) => {
    const t = ev.changedTouches[0];
    if (!start || !t) return;
    const d = swipeDirection(t.clientX - start.x, t.clientY - start.y, ev.timeStamp - start.at, typeof rtl === 'function' ? rtl() : rtl);
    start = null;
    if (d !== 0) cb(d);
  }, { passive: true });
}

/**
 * Asks the reader's turning controls for a turn forward (+1) or backward (-1), made by `method` ("tap",
 * "swipe"): a viewer's own controls turn the way every other control does ("turn-requested").
 */
export const turn = (dir, method) => emit('turn-requested', { dir, method });
