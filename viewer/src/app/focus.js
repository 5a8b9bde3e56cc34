// Keyboard focus across the page: what a screen (the library, the about page) covers takes no focus, a
// book frame or a link of a book that is not on screen is no Tab stop, and the shown frame marks that it
// holds the keyboard focus (its document shows none of its own when nothing in it can take focus).
import { on, timeout } from '../core/events.js';
import { visibleFrame } from '../core/navigator.js';

// Left usable under a screen: the status line, which reports what happens.
const ALWAYS_LIVE = new Set(['status']);
const KEYBOARD_FOCUS = 'kb-focus';
const POINTER_FOCUS_MS = 800;

/** Makes everything but the topmost shown screen inert while a screen is shown. */
function watchScreens() {
  const screens = Array.from(document.querySelectorAll('body > .screen'));
  const sync = () => {
    const top = screens.filter((s) => !s.hidden).at(-1) ?? null;
    for (const el of document.body.children) {
      if (ALWAYS_LIVE.has(el.id)) continue;
      el.inert = !!top && el !== top;
    }
  };
  const watcher = new MutationObserver(sync);
  for (const s of screens) watcher.observe(s, { attributes: true, attributeFilter: ['hidden'] });
  sync();
}

const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable=""], [contenteditable="true"]';
// Elements of a book taken out of the Tab order while they are off screen, with the tabindex they had.
const setAside = new WeakMap();

/**
 * In the shown frame only what lies wholly on the screen is a Tab stop: focusing a link on another
 * screen of the chapter would scroll the frame to it and leave its columns out of line.
 */
function syncBookTabStops(frame) {
  const win = frame?.contentWindow;
  const doc = frame?.contentDocument;
  if (!win || !doc?.body) return;
  for (const el of doc.body.querySelectorAll(FOCUSABLE)) {
    const r = el.getBoundingClientRect();
    const onScreen = r.width > 0 && r.left >= -1 && r.right <= win.innerWidth + 1 && r.top >= -1 && r.bottom <= win.innerHeight + 1;
    if (!onScreen && !setAside.has(el)) {
      setAside.set(el, el.getAttribute('tabindex'));
      el.setAttribute('tabindex', '-1');
    } else if (onScreen && setAside.has(el)) {
      const before = setAside.get(el);
      setAside.delete(el);
      if (before === null) el.removeAttribute('tabindex'); else el.setAttribute('tabindex', before);
    }
  }
}

/**
 * Only the navigator frame on screen is a Tab stop (the ones it keeps ready out of sight are not), and in
 * it only what is on the screen.
 */
function syncFrameTabStops() {
  const shown = visibleFrame(document.getElementById('nav-host'));
  for (const f of document.querySelectorAll('#nav-host iframe')) f.tabIndex = f === shown ? 0 : -1;
  try { syncBookTabStops(shown); } catch (e) { console.warn('book tab stops', e); }
}

/** A frame that gets the focus from the keyboard (no press in it just before) is marked while it keeps it. */
function markKeyboardFocus(win) {
  if (!win || win.__vvFocusMark) return;
  win.__vvFocusMark = true;
  let pressedAt = -Infinity;
  win.addEventListener('pointerdown', () => { pressedAt = performance.now(); }, true);
  win.addEventListener('focus', () => {
    if (performance.now() - pressedAt > POINTER_FOCUS_MS) win.frameElement?.classList.add(KEYBOARD_FOCUS);
  });
  win.addEventListener('blur', () => win.frameElement?.classList.remove(KEYBOARD_FOCUS));
}

/** Wires the focus rules (once, at start). */
export function startFocus() {
  watchScreens();
  on('frame-loaded', ({ win }) => { markKeyboardFocus(win); syncFrameTabStops(); });
  on('frame-services', ({ win }) => markKeyboardFocus(win));
  // A frame being hidden stays visible for a moment after the turn: the stops are set again after it.
  on('position-changed', () => { syncFrameTabStops(); timeout(syncFrameTabStops, 300); });
  on('layout-settled', syncFrameTabStops);
}
