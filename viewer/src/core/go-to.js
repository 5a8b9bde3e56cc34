// Going to a place of the shown navigator book: a locator (in the navigator or the continuous view), a
// stored place in a vertically written chapter (which the page moves sideways itself), or the anchor of a
// link. Every jump first announces "move-start" {by: "jump"}: the reader leaves the place it stood at.
import { shownBook } from './book.js';
import { emit, bookSignal, timeout } from './events.js';
import { visibleFrame, navigatorLocator } from './navigator.js';
import { goWithRetry } from './layout-changes.js';
import { readingLocator } from './reading-place.js';
import { makeLocator, toLocator } from './locator.js';
import { chapterHrefs } from './chapters.js';
import { sameChapter, hrefPath } from './text/index.js';
import { verticalScreens, stripOf, scrollStrip } from './vertical-screens.js';
import { matchReadingOrderPath, screenAtOffset } from './rules.js';

const FRAME_WAIT_MS = 3000;

export function goTo(place, tries = 20) {
  emit('move-start', { by: 'jump' });
  const locator = toLocator(place);
  const view = shownBook.continuous;
  if (view) {
    view.goToLocator(locator.href, locator.locations.progression ?? 0, locator.locations.fragments[0]);
    return;
  }
  goWithRetry(locator, tries);
}

// Newer waits for a chapter frame make older ones of the same purpose drop their work.
const waits = { record: 0, place: 0 };

/** Resolves once a visible frame shows the chapter of `href` (or 3 s passed); false when overtaken. */
export function chapterFrameShown(href, purpose = 'record') {
  const mine = ++waits[purpose];
  const signal = bookSignal();
  if (shownBook.fixed) return Promise.resolve(true);
  const named = chapterHrefs().some((h) => sameChapter(h, href ?? ''));
  const start = Date.now();
  return new Promise((resolve) => {
    const poll = () => {
      if (mine !== waits[purpose] || signal.aborted) { resolve(false); return; }
      const win = visibleFrame()?.contentWindow;
      let base = '';
      try { base = win?.document?.baseURI || ''; } catch { base = ''; }
      if (win && (!named || sameChapter(hrefPath(base), href))) { resolve(true); return; }
      if (Date.now() - start >= FRAME_WAIT_MS) { resolve(true); return; }
      setTimeout(poll, 30);
    };
    poll();
  });
}

/**
 * Goes to a place. The navigator lays a vertically written chapter out as one sideways strip and places
 * only the chapter; the place within it is then scrolled to here: screen `screen` when given (the last
 * one when past the end), else the screen that shows the locator's progression of the strip.
 */
export function goToPlace(locator, screen) {
  goTo(locator);
  if (!shownBook.vertical || shownBook.continuous) return;
  chapterFrameShown(locator.href, 'place').then((shown) => {
    const win = visibleFrame()?.contentWindow;
    if (!shown || !win) return;
    const { starts } = verticalScreens(win);
    const p = Math.min(1, Math.max(0, Number(locator.locations?.progression) || 0));
    // The screen that shows the progression's offset, so the strip stops where a turn would.
    const i = screen === undefined ? screenAtOffset(starts, p * stripOf(win).max) : screen;
    scrollStrip(win, starts[Math.min(starts.length - 1, Math.max(0, i))]);
    emit('position-changed', { locator: navigatorLocator() });
  });
}

function anchorLocator(anchor) {
  const list = shownBook.positions;
  if (anchor.kind === 'position') {
    if (!list.length) return null;
    return list[Math.min(list.length, Math.max(1, Math.round(anchor.position))) - 1];
  }
  const hrefs = [...new Set(list.map((p) => p.href))];
  const href = matchReadingOrderPath(hrefs, anchor.path) ?? anchor.path;
  return makeLocator({ href, progression: 0, fragments: anchor.fragment ? [anchor.fragment] : [] });
}

function placeReached(target) {
  const here = readingLocator();
  if (!here) return false;
  const chapter = (h) => String(h).split('#')[0];
  if (chapter(here.href) !== chapter(target.href)) return false;
  const a = here.locations?.position;
  const b = target.locations?.position;
  return a === undefined || b === undefined || Math.abs(a - b) <= 2;
}

/** Goes to the anchor of a link ({kind: "position", position} or {kind: "href", path, fragment}). */
export function goToAnchor(anchor, retries = 8) {
  const locator = anchorLocator(anchor);
  if (!locator) {
    console.warn('딥링크 앵커를 위치로 바꾸지 못했다:', anchor);
    return;
  }
  goTo(locator, 20);
  // The line says where the going ends: the reader stays at the link's place from then on.
  timeout(() => {
    if (placeReached(locator)) console.info('딥링크 위치 도착:', locator.href);
    else if (retries > 0) goToAnchor(anchor, retries - 1);
    else console.warn('딥링크 위치에 닿지 못했다:', locator.href);
  }, 700);
}
