// The colour buttons of the highlight menu and of the highlight panel: picking one makes it the colour of
// new highlights.
import { HIGHLIGHT_COLORS } from '../../core/text/index.js';
import { hl, setColor } from './store.js';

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
