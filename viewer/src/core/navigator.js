// The navigator adapter: the one Readium navigator of the shown book, built with the toolkit's patches in
// force, and everything the reader asks of it. Its callbacks become events on the reader's target
// ("frame-loaded", "frame-services", "position-changed", "frame-tap", "frame-key"), so no feature hands
// the navigator a function of its own. Only this module holds the navigator.
import { createNavigator, checkToolkitMembers } from './toolkit/index.js';
import { shownBook } from './book.js';
import { emit } from './events.js';
import { compactImagePage, trimImagePage } from './image-pages.js';

let nav = null;

/** The first navigator frame with a width that is not hidden. */
export function visibleFrame(root = document.getElementById('reader-container')) {
  if (!root) return null;
  for (const f of root.querySelectorAll('iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden') return f;
  }
  return null;
}

/** Every navigator frame's window. */
export function navigatorWindows() {
  return Array.from(document.querySelectorAll('#nav-host iframe'), (f) => f.contentWindow).filter(Boolean);
}

/** Asks for the handlers every navigator frame carries ("frame-services", installed once per window). */
export function announceFrameServices() {
  for (const win of navigatorWindows()) emit('frame-services', { win });
}

function listeners() {
  const tap = (event) => {
    emit('frame-tap', { event });
    // Always handled, so the navigator runs no edge taps of its own.
    return true;
  };
  return {
    frameLoaded(win) {
      console.info('frame loaded');
      const doc = win.document;
      compactImagePage(doc);
      trimImagePage(doc);
      emit('frame-loaded', { win });
    },
    positionChanged(locator) {
      announceFrameServices();
      // The continuous view reports its own places.
      if (shownBook.continuous) return;
      emit('position-changed', { locator });
    },
    tap,
    click: tap,
    peripheral: (data) => emit('frame-key', { data }),
    handleLocator: () => true,
  };
}

/** Builds the navigator of a publication on `host`; the returned handle names it to load and destroy. */
export function buildNavigator(host, publication, positions, configuration) {
  nav = createNavigator(host, publication, listeners(), positions, configuration);
  return nav;
}

/**
 * Loads a navigator built here (its first frame), then looks up every toolkit member the reader touches
 * on its instances: a toolkit that renamed one is named in the log.
 */
export async function loadNavigator(handle) {
  await handle.load();
  const { missing } = checkToolkitMembers(handle, { late: false });
  if (missing.length) console.error('navigator patch: the toolkit lacks', missing.join(', '));
}

/** The toolkit member check on the current navigator, every member included; null without one. */
export const toolkitMemberCheck = () => (nav ? checkToolkitMembers(nav) : null);

/**
 * Destroys a navigator (by default the current one), giving it at most 2 s: a stuck navigator cannot
 * block the next open.
 */
export async function destroyNavigator(handle = nav) {
  if (nav === handle) nav = null;
  if (!handle) return;
  await Promise.race([handle.destroy().catch((e) => console.warn('navigator destroy', e)),
    new Promise((r) => setTimeout(r, 2000))]);
}

export const hasNavigator = () => !!nav;

/** The navigator's settings in force (fontSize, columnCount, scroll, …), or undefined without one. */
export const navigatorSettings = () => nav?.settings;

/** The navigator's own current locator, or null. */
export const navigatorLocator = () => nav?.currentLocator ?? null;

/** Hands preferences to the navigator (nothing without one). */
export async function submitToNavigator(patch) {
  if (nav) await nav.submitPreferences(patch);
}

/** One screen forward ("next") or back; `cb(ok)` hears whether it moved. False without a navigator. */
export function turnNavigator(dir, cb) {
  if (!nav) return false;
  if (dir === 'next') nav.goForward(true, cb); else nav.goBackward(true, cb);
  return true;
}

/** Asks the navigator to go to a toolkit locator; `cb(ok)`. False without a navigator. */
export function goNavigator(locator, cb) {
  if (!nav) return false;
  nav.go(locator, false, cb);
  return true;
}

/** The navigator's frame managers: those on screen and those kept ready beside them. */
export function frameManagers() {
  if (!nav) return [];
  const all = new Set();
  try { for (const m of nav.pool?.pool?.values?.() ?? []) all.add(m); } catch { /* no pool to look into */ }
  try { for (const m of nav._cframes ?? []) if (m) all.add(m); } catch { /* frames being torn down */ }
  return [...all];
}

/** Sends a message to the scripts of a frame (a frame going away takes it with it). */
export function sendToFrame(manager, key, data) {
  try { manager.msg?.send(key, data); } catch { /* a frame going away */ }
}

/** The window of a frame manager, or null. */
export function frameWindow(manager) {
  try { return manager.iframe?.contentWindow ?? null; } catch { return null; }
}
