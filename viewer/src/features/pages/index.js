// Page numbers of a navigator book: "page N / M" as the screen shows it. Counts of screens per chapter
// start as estimates from the positions list, are replaced by what the live frame shows, and are measured
// for the whole book in hidden frames (measure.js); the page box, typed page numbers and the page of a
// stored place all come from them.
import { Locator, LocatorLocations } from '@readium/shared';
import { reader, visibleFrame } from '../../core/book.js';
import { on, emit, bookSignal, timeout } from '../../core/events.js';
import { chapters, chapterHrefs } from '../../core/chapters.js';
import { setPage } from '../../core/page-box.js';
import { chapterIndexOfPath, sameChapter, hrefPath } from '../../core/text/index.js';
import { verticalStep } from '../../core/rules.js';
import { linePitch } from '../turning/index.js';
import { syncViewButtons } from '../layout/index.js';
import {
  layoutSignature, columnsOf, screensFromMetrics, pageDisplay, pageOfChapterPlace, screenOfPage,
  progressionOfScreen, positionIndexOfScreen, fixedChapterOfPage, totalScreens, estimates, anyKnown,
  allKnown, pageCacheKey,
} from './counts.js';
import { createMeasurer } from './measure.js';

const FIRST_RECORD_TRIES = 10;
const FRAME_WAIT_MS = 3000;

const state = {
  counts: [],
  chapter: 0,
  screen: 0,
  sig: '',
  // newer waits for a chapter frame make older ones drop their work, one counter per purpose
  waits: { record: 0, place: 0 },
};

const positionsPerChapter = () => chapters().map((c) => c.positions);
const currentSignature = () => layoutSignature(reader.nav?.settings, window.innerWidth, window.innerHeight);

/** Pages per screen now: two in a paginated two-column reflowable layout. */
export function columns() {
  const s = reader.nav?.settings || {};
  return columnsOf({ scroll: !!s.scroll, continuous: !!reader.cont, fixed: reader.fixed, columnCount: s.columnCount });
}

/** {S, cur}: the screens of a frame's document and the one it shows. */
export function screensOf(win) {
  const doc = win.document;
  const el = doc.scrollingElement || doc.documentElement;
  const m = {
    scrollWidth: el.scrollWidth, scrollHeight: el.scrollHeight, scrollLeft: el.scrollLeft, scrollTop: el.scrollTop,
    innerWidth: win.innerWidth, innerHeight: win.innerHeight,
  };
  let mode = 'paginated';
  if (reader.vertical) {
    mode = 'vertical';
    m.step = verticalStep(linePitch(doc), win.innerWidth);
  } else if (reader.nav?.settings?.scroll) {
    mode = 'scroll';
  }
  return screensFromMetrics(mode, m);
}

function clearCounts() {
  state.counts = new Array(chapters().length).fill(undefined);
}

export const pageCacheKeyNow = () => pageCacheKey(reader.bookId, reader.bookKey);

const measurer = createMeasurer({
  counts: () => state.counts,
  signature: currentSignature,
  screensOf,
  cacheKey: pageCacheKeyNow,
  display: () => updatePageDisplay(),
});

export const measureScreens = () => measurer.measure().catch((e) => console.error('page measure', e));
export const scheduleMeasure = () => measurer.schedule();

/** Records the live frame's count and the screen it shows. */
export function recordScreens(href) {
  if (!reader.nav || reader.cont) return;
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

function fixedChapterNumber() {
  const href = String(reader.nav?.currentLocator?.href ?? '').split('#')[0];
  const hrefs = chapterHrefs();
  let i = hrefs.indexOf(href);
  if (i < 0) i = hrefs.findIndex((h) => sameChapter(h, href));
  return i >= 0 ? i + 1 : 1;
}

/** Writes the page box from the counts. */
export function updatePageDisplay() {
  const list = chapters();
  if (reader.cont || !list.length) return;
  if (reader.fixed) {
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
export const pagesKnown = () => reader.fixed ? chapters().length > 0 : allKnown(state.counts, chapters().length);

/** The number of the last page: screens times columns (chapters in a fixed-layout book). */
export function totalPages() {
  if (reader.fixed) return chapters().length;
  return totalScreens(estimates(state.counts, positionsPerChapter())) * columns();
}

/** The page of a stored place ({href, progression}) with the current counts, or undefined. */
export function pageOfPlace(place) {
  const href = place?.href;
  if (!href) return undefined;
  const hrefs = chapterHrefs();
  const bare = String(href).split('#')[0];
  let i = hrefs.indexOf(bare);
  if (i < 0) i = hrefs.findIndex((h) => sameChapter(h, bare));
  if (reader.fixed) return i >= 0 ? i + 1 : undefined;
  return pageOfChapterPlace(
    { counts: state.counts, positions: positionsPerChapter(), columns: columns() }, i, Number(place.progression),
  );
}

// The navigator takes a progression of exactly 0 as "no progression" and then stays where it is inside
// the chapter it shows; the start of a chapter is asked for as the smallest step past 0 instead.
const START = 1e-9;

/** A locator of a place in a chapter that the navigator goes to even within the chapter it shows. */
export function locatorAt(href, progression, position, text) {
  const p = Number.isFinite(progression) && progression > 0 ? progression : START;
  return new Locator({ href, type: 'application/xhtml+xml', locations: new LocatorLocations({ progression: p, position }), text });
}

/** Goes to page n through `goTo` (the reader's jump with retries). */
export function jumpToPage(n, goTo) {
  const list = chapters();
  if (!list.length || !Number.isFinite(Number(n))) return;
  if (reader.fixed) {
    const { href } = list[fixedChapterOfPage(Number(n), list.length) - 1];
    const first = reader.positions.find((p) => p.href === href);
    goTo(first ?? locatorAt(href, 0, undefined));
    updatePageDisplay();
    return;
  }
  if (!allKnown(state.counts, list.length)) return;
  const { chapter, screen, S } = screenOfPage(Number(n), state.counts, columns());
  const { href } = list[chapter];
  const scrolled = !!reader.nav?.settings?.scroll && !reader.vertical;
  const inChapter = reader.positions.filter((p) => p.href === href);
  const position = inChapter.length ? inChapter[positionIndexOfScreen(screen, S, inChapter.length)].locations?.position : undefined;
  goToPlace(locatorAt(href, progressionOfScreen(screen, S, scrolled), position), goTo, screen);
}

/** Resolves once a visible frame shows the chapter of `href` (or 3 s passed); false when overtaken. */
function chapterFrameShown(href, purpose = 'record') {
  const mine = ++state.waits[purpose];
  const signal = bookSignal();
  if (reader.fixed) return Promise.resolve(true);
  const named = chapterHrefs().some((h) => sameChapter(h, href ?? ''));
  const start = Date.now();
  return new Promise((resolve) => {
    const poll = () => {
      if (mine !== state.waits[purpose] || signal.aborted) { resolve(false); return; }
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
 * Goes to a place through `goTo`. The navigator lays a vertically written chapter out as one sideways
 * strip and places only the chapter; the place within it is then scrolled to here: screen `screen` when
 * given, else the locator's progression of the strip.
 */
export function goToPlace(locator, goTo, screen) {
  goTo(locator);
  if (!reader.vertical || reader.cont) return;
  chapterFrameShown(locator.href, 'place').then((shown) => {
    const win = visibleFrame()?.contentWindow;
    if (!shown || !win) return;
    const doc = win.document;
    const el = doc.scrollingElement || doc.documentElement;
    const max = Math.max(0, el.scrollWidth - win.innerWidth);
    const p = Math.min(1, Math.max(0, Number(locator.locations?.progression) || 0));
    const pos = screen === undefined ? p * max : Math.min(max, screen * verticalStep(linePitch(doc), win.innerWidth));
    el.scrollLeft = win.getComputedStyle(el).writingMode === 'vertical-lr' ? pos : -pos;
    emit('position-changed', { locator: reader.nav?.currentLocator ?? null });
  });
}

const currentHref = () => reader.nav?.currentLocator?.href;

function afterLoaded() {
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

on('load-start', () => measurer.reset());
on('book-clear', () => {
  state.counts = [];
  state.sig = '';
  state.chapter = 0;
  state.screen = 0;
});
on('book-loaded', afterLoaded);
on('position-changed', ({ locator } = {}) => {
  if (reader.cont || !reader.nav) return;
  const href = locator?.href ?? currentHref();
  chapterFrameShown(href).then((shown) => {
    if (!shown) return;
    recordScreens(href);
    updatePageDisplay();
  });
});
on('layout-settled', () => {
  if (!reader.nav || reader.cont) return;
  recordScreens(currentHref());
  updatePageDisplay();
  measureScreens();
});
on('load-failed', () => { if (reader.nav) scheduleMeasure(); });

/** The reader's questions to page numbers (page box, first and last page). */
export const pages = { totalPages, jumpToPage, pageOfPlace };
