// Highlights of navigator books: passages marked in four colours, named and found again, painted into
// every book frame (and the search hits with them). Wired to the reader through its events; what others
// ask of highlights (is the menu shown, was a context menu just opened) is returned by the start.
import { on, timeout } from '../../core/events.js';
import { hasNavigator } from '../../core/navigator.js';
import { frameHref } from '../../core/text/index.js';
import { setHighlights, loadHighlights, menuShown } from './store.js';
import { paintHighlights, repaintAllHighlights, setSearchQuery } from './paint.js';
import { installFrameGestures, blockSelection, contextMenuRecent } from './gestures.js';
import { createHighlightMenu } from './menu.js';
import { createHighlightPanel } from './panel.js';
import './highlights.css';

/** Wires the highlight button, menu and panel (once, at start); `panels` closes panels and makes delete buttons. */
export function startHighlights({ panels }) {
  const panel = createHighlightPanel({ panels });
  const menu = createHighlightMenu({ panel });
  const gestures = { open: menu.open, menuShown, close: menu.close };
  const frameReady = (win) => {
    installFrameGestures(win, gestures);
    blockSelection(win);
  };

  on('book-clear', () => {
    if (menuShown()) menu.close();
    setHighlights([]);
    panel.renderHighlightList();
  });
  on('book-loaded', () => {
    setHighlights(loadHighlights());
    panel.renderHighlightList();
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
  });
  // The continuous view's frames show highlights and search hits too (their own gestures are the view's).
  on('view-frame', ({ win, href }) => paintHighlights(win, href));
  // Frames tint the hits of the active search with the highlights.
  on('search-changed', ({ query }) => setSearchQuery(query));
  on('search-marks-changed', ({ navigator }) => { if (navigator && hasNavigator()) repaintAllHighlights(); });
  on('highlight-menu-close', () => menu.close());

  return { menuShown, contextMenuRecent };
}
