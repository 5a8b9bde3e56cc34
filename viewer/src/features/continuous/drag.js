// Dragging the text with the mouse scrolls the continuous view, in its scroller and in every chapter
// frame. A click that ends a drag of more than a few pixels is swallowed, so a drag never follows a link.

const CLICK_SLOP_PX = 4;

/** Installs drag-to-scroll on `target` (an element or a chapter document); `scrollBy(dy)` moves the view. */
export function installDragScroll(target, scrollBy) {
  let dragging = false;
  let lastY = 0;
  let moved = 0;
  const end = () => { dragging = false; };
  target.addEventListener('pointerdown', (ev) => {
    if (ev.pointerType !== 'mouse' || ev.button !== 0) return;
    dragging = true;
    moved = 0;
    lastY = ev.screenY;
    try { ev.target.setPointerCapture?.(ev.pointerId); } catch { /* capture is a nicety */ }
  });
  target.addEventListener('pointermove', (ev) => {
    if (!dragging) return;
    if (!(ev.buttons & 1)) { end(); return; }
    const dy = ev.screenY - lastY;
    lastY = ev.screenY;
    if (!dy) return;
    moved += Math.abs(dy);
    scrollBy(-dy);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) target.addEventListener(type, end);
  target.addEventListener('dragstart', (ev) => ev.preventDefault());
  target.addEventListener('click', (ev) => {
    if (moved <= CLICK_SLOP_PX) return;
    moved = 0;
    ev.stopPropagation();
    ev.preventDefault();
  }, true);
}
