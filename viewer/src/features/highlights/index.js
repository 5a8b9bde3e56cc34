// Highlights of navigator books: passages marked in four colours, named and found again, painted into
// every book frame. Wired to the reader through its events; the reader's own questions (is the menu
// shown, close it, was a context menu just opened) are answered by `highlights`.
import { on, timeout } from '../../core/events.js';
import { frameHref } from '../../core/text/index.js';
import { installOutsideCloser } from '../panels/index.js';
import { hl, setHighlights, loadHighlights } from './store.js';
import { paintHighlights, repaintAllHighlights, setSearchQuery } from './paint.js';
import { installFrameGestures, blockSelection, contextMenuRecent } from './gestures.js';
import {
  openHighlightMenu, closeHighlightMenu, applyHighlightMenu, menuShown, connectMenu, initMenu,
} from './menu.js';
import { renderHighlightList, setHighlightMode, initPanel } from './panel.js';
import './highlights.css';

const gestures = { open: openHighlightMenu, menuShown, close: closeHighlightMenu };

function frameReady(win) {
  installFrameGestures(win, gestures);
  blockSelection(win);
}

on('book-clear', () => {
  if (menuShown()) closeHighlightMenu();
  setHighlights([]);
  renderHighlightList();
});
on('book-loaded', () => {
  setHighlights(loadHighlights());
  renderHighlightList();
  timeout(() => {
    repaintAllHighlights();
    console.info('highlights painted');
  }, 600);
});
on('frame-services', ({ win }) => frameReady(win));
on('frame-loaded', ({ win }) => {
  frameReady(win);
  const href = frameHref(win);
  if (href) paintHighlights(win, href);
  else installOutsideCloser(win);
});

/** Wires the highlight button, menu and panel (once, at start). */
export function initHighlights() {
  connectMenu({ changed: renderHighlightList, setHighlightMode });
  initMenu();
  initPanel();
}

/** The reader's questions to highlights. */
export const highlights = {
  menuShown,
  closeHighlightMenu,
  contextMenuRecent,
};

// Search marks its hits through the navigator's decorations; `setSearchQuery` lets a view without them
// (the continuous view) have hits painted with the highlights instead.
export {
  hl, setSearchQuery, paintHighlights, repaintAllHighlights, openHighlightMenu, applyHighlightMenu, closeHighlightMenu,
  setHighlightMode, renderHighlightList,
};
