// Page numbers of a navigator book: "page N / M" as the screen shows it. Counts of screens per chapter
// start as estimates from the positions list, are replaced by what the live frame shows, and are measured
// for the whole book in hidden frames (measure.js); the page box, typed page numbers and the page of a
// stored place all come from them.
import { shownBook } from '../../core/book.js';
import { on, emit, timeout } from '../../core/events.js';
import { chapters, chapterHrefs } from '../../core/chapters.js';
import { setPage } from '../../core/page-box.js';
import { chapterIndexOfPath, sameChapter } from '../../core/text/index.js';
import { visibleFrame, hasNavigator, navigatorSettings, navigatorLocator } from '../../core/navigator.js';
import { goTo, goToPlace, chapterFrameShown } from '../../core/go-to.js';
import { locatorAt } from '../../core/locator.js';
import { verticalScreens } from '../../core/vertical-screens.js';
import {
  layoutSignature, columnsOf, screensFromMetrics, pageDisplay, pageOfChapterPlace, screenOfPage,
  progressionOfScreen, positionIndexOfScreen, fixedChapterOfPage, totalScreens, estimates, anyKnown,
  allKnown, pageCacheKey,
} from './counts.js';
import { createMeasurer } from './measure.js';

const FIRST_RECORD_TRIES = 10;

// The counts of the shown book, and the chapter and screen the live frame shows.
const state = {
  counts: [],
  chapter: 0,
  screen: 0,
  sig: '',
};

const positionsPerChapter = () => chapters().map((c) => c.positions);
const currentSignature = () => layoutSignature(navigatorSettings(), window.innerWidth, window.innerHeight);

/** Pages per screen now: two in a paginated two-column reflowable layout. */
export function columns() {
  const s = navigatorSettings() || {};
  return columnsOf({ scroll: !!s.scroll, continuous: !!shownBook.continuous, fixed: shownBook.fixed, columnCount: s.columnCount });
}

/** {S, cur}: the screens of a frame's document and the one it shows. */
export function screensOf(win) {
  const doc = win.document;
  const el = doc.scrollingElement || doc.documentElement;
  const m = {
    scrollWidth: el.scrollWidth, scrollHeight: el.scrollHeight, scrollLeft: el.scrollLeft, scrollTop: el.scrollTop,
    innerWidth: win.innerWidth, innerHeight: win.innerHeight,
  };
  if (shownBook.vertical) {
    const { starts, cur } = verticalScreens(win);
    return { S: starts.length, cur };
  }
  return screensFromMetrics(navigatorSettings()?.scroll ? 'scroll' : 'paginated', m);
}

function clearCounts() {
  state.counts = new Array(chapters().length).fill(undefined);
}

export const pageCacheKeyNow = () => pageCacheKey(shownBook.bookId, shownBook.bookKey);

// While a search of the whole book reads its chapters, counting waits (see measure.js).
const search = { reading: false, over: [] };
function searchEnded() {
  if (!search.reading) return null;
  return new Promise((resolve) => { search.over.push(resolve); });
}

const measurer = createMeasurer({
  counts: () => state.counts,
  searchEnded,
  signature: currentSignature,
  screensOf,
  cacheKey: pageCacheKeyNow,
  display: () => updatePageDisplay(),
});

export const measureScreens = () => measurer.measure().catch((e) => console.error('page measure', e));
export const scheduleMeasure = () => measurer.schedule();

/** Records the live frame's count and the screen it shows. */
export function recordScreens(href) {
  if (!hasNavigator() || shownBook.continuous) return;
  const sig = currentSignature();
  if (sig !== state.sig) {
    state.sig = sig;
    clearCounts();
    scheduleMeasure();
  }
  const win = visibleFrame()?.contentWindow;
  if (!win || !win.innerWidth) return;
  const hrefs = chapterHrefs();
  let base = '';
  try { base = win.document.baseURI; } catch { return; }
  let i = chapterIndexOfPath(base.split('#')[0].split('?')[0], hrefs);
  if (i < 0) i = hrefs.indexOf(String(href ?? '').split('#')[0]);
  if (i < 0) return;
  const { S, cur } = screensOf(win);
  state.counts[i] = S;
  state.chapter = i;
  state.screen = cur;
}

/** Index of the chapter `href` names (written as in the list, else naming the same file), or -1. */
function chapterIndexOfHref(href) {
  const bare = String(href ?? '').split('#')[0];
  const hrefs = chapterHrefs();
  const i = hrefs.indexOf(bare);
  return i >= 0 ? i : hrefs.findIndex((h) => sameChapter(h, bare));
}

function fixedChapterNumber() {
  const i = chapterIndexOfHref(navigatorLocator()?.href);
  return i >= 0 ? i + 1 : 1;
}

/** Writes the page box from the counts. */
export function updatePageDisplay() {
  const list = chapters();
  if (shownBook.continuous || !list.length) return;
  if (shownBook.fixed) {
    const page = fixedChapterNumber();
    setPage(page, list.length, true);
    emit('pages-updated', { page, total: list.length, counted: true });
    return;
  }
  const shown = pageDisplay({
    counts: state.counts, positions: positionsPerChapter(), chapter: state.chapter, screen: state.screen, columns: columns(),
  });
  if (!shown) {
    setPage(0, 0, false);
    emit('pages-updated', { counted: false });
    return;
  }
  setPage(shown.page, shown.total, true);
  emit('pages-updated', { ...shown, counted: true });
}

/** Whether every chapter has its count (page numbers are final). */
export const pagesKnown = () => shownBook.fixed ? chapters().length > 0 : allKnown(state.counts, chapters().length);

/** The number of the last page: screens times columns (chapters in a fixed-layout book). */
export function totalPages() {
  if (shownBook.fixed) return chapters().length;
  return totalScreens(estimates(state.counts, positionsPerChapter())) * columns();
}

/** The page of a stored place ({href, progression}) with the current counts, or undefined. */
export function pageOfPlace(place) {
  const href = place?.href;
  if (!href) return undefined;
  const i = chapterIndexOfHref(href);
  if (shownBook.fixed) return i >= 0 ? i + 1 : undefined;
  return pageOfChapterPlace(
    { counts: state.counts, positions: positionsPerChapter(), columns: columns() }, i, Number(place.progression),
  );
}

/** Goes to page n (rounded; 0 is the first page, a number past the end the last). */
export function jumpToPage(n) {
  const list = chapters();
  if (!list.length || !Number.isFinite(Number(n))) return;
  if (shownBook.fixed) {
    const { href } = list[fixedChapterOfPage(Number(n), list.length) - 1];
    const first = shownBook.positions.find((p) => p.href === href);
    goTo(first ?? locatorAt(href, 0, undefined));
    updatePageDisplay();
    return;
  }
  if (!allKnown(state.counts, list.length)) return;
  const { chapter, screen, S } = screenOfPage(Number(n), state.counts, columns());
  const { href } = list[chapter];
  const scrolled = !!navigatorSettings()?.scroll && !shownBook.vertical;
  const inChapter = shownBook.positions.filter((p) => p.href === href);
  const position = inChapter.length ? inChapter[positionIndexOfScreen(screen, S, inChapter.length)].locations?.position : undefined;
  goToPlace(locatorAt(href, progressionOfScreen(screen, S, scrolled), position), screen);
}

const currentHref = () => navigatorLocator()?.href;

function afterLoaded(syncViewButtons) {
  clearCounts();
  state.sig = '';
  state.chapter = 0;
  state.screen = 0;
  updatePageDisplay();
  let tries = 0;
  const attempt = () => {
    recordScreens(currentHref());
    updatePageDisplay();
    if (anyKnown(state.counts)) {
      syncViewButtons();
      measureScreens();
      return;
    }
    if (++tries < FIRST_RECORD_TRIES) timeout(attempt, 400);
  };
  attempt();
}

/**
 * Follows the shown book (once, at start). `layout.syncViewButtons` marks the view buttons once the first
 * count shows which layout the navigator took. Returns the reader's questions to page numbers.
 */
export function startPages({ layout }) {
  on('load-start', () => measurer.reset());
  on('book-clear', () => {
    state.counts = [];
    state.sig = '';
    state.chapter = 0;
    state.screen = 0;
  });
  on('book-loaded', () => afterLoaded(layout.syncViewButtons));
  on('position-changed', ({ locator } = {}) => {
    if (shownBook.continuous || !hasNavigator()) return;
    const href = locator?.href ?? currentHref();
    chapterFrameShown(href).then((shown) => {
      if (!shown) return;
      recordScreens(href);
      updatePageDisplay();
    });
  });
  on('layout-settled', () => {
    if (!hasNavigator() || shownBook.continuous) return;
    recordScreens(currentHref());
    updatePageDisplay();
    measureScreens();
  });
  on('load-failed', () => { if (hasNavigator()) scheduleMeasure(); });
  on('book-search', ({ reading } = {}) => {
    search.reading = !!reading;
    if (reading) return;
    const waiting = search.over.splice(0);
    for (const resume of waiting) resume();
  });
  return { totalPages, jumpToPage, pageOfPlace, pagesKnown };
}
