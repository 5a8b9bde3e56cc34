// Entering and leaving the continuous view ("스크롤" for reflowable books), asked for by the layout
// ("continuous-enter", "continuous-leave"). The navigator keeps running out of sight and takes the reader
// back when "2col" or "1col" is chosen again. The view's frames are announced as "view-frame" {win, href}
// so that panels and highlights serve them too.
import { $ } from '../../core/dom.js';
import { shownBook, setShownBook } from '../../core/book.js';
import { on, emit, bookSignal, timeout } from '../../core/events.js';
import { chapterHrefs } from '../../core/chapters.js';
import { setPage } from '../../core/page-box.js';
import { readingLocator } from '../../core/reading-place.js';
import { visibleFrame, hasNavigator } from '../../core/navigator.js';
import { submitPreferences, queueLayoutChange, layoutChanging } from '../../core/layout-changes.js';
import { setStatus } from '../../services/status.js';
import { createContinuousScroll } from './view.js';

const RESIZE_SETTLE_MS = 400;
const RELAYOUT_DELAY_MS = 900;

const state = { active: false };

function onPosition(pos) {
  if (!pos.settled) { setPage(0, 0, false); return; }
  setPage(pos.page, pos.total, true);
  emit('position-changed', { locator: readingLocator() });
}

const decorate = (win, href) => emit('view-frame', { win, href });

async function buildView(places) {
  const host = $('nav-host');
  if (shownBook.continuous || !hasNavigator() || !shownBook.publication || !host) { state.active = false; return; }
  const signal = bookSignal();
  setStatus('로딩중');
  setPage(0, 0, false);
  const here = readingLocator();
  const view = await createContinuousScroll({
    container: $('reader-container'),
    hrefs: chapterHrefs(),
    styleDoc: () => visibleFrame(host)?.contentDocument ?? null,
    decorate,
    onPosition,
    start: here ? { href: here.href, progression: here.locations?.progression ?? 0 } : undefined,
    signal,
  });
  if (signal.aborted || !host.isConnected || !state.active) { view.destroy(); return; }
  host.classList.add('offscreen');
  setShownBook({
    continuous: { ...view, currentPlace: view.currentLocator },
    hooks: { next: () => view.step(1), prev: () => view.step(-1), goto: view.goToPage, first: view.first, last: view.last },
  });
  if (here) view.goToLocator(here.href, here.locations?.progression ?? 0);
  else places.restoreResume();
  setStatus('완료');
}

/** Switches a reflowable book to the continuous view (its building is queued with the layout changes). */
function enterContinuousScroll(places, updateColumns) {
  state.active = true;
  setPage(0, 0, false);
  submitPreferences({ scroll: true }, { relayout: false });
  updateColumns();
  queueLayoutChange(() => buildView(places), { relayout: false });
}

/** Leaves the view (run inside the layout-change queue, which then takes the navigator to the view's place). */
async function leaveContinuousScroll() {
  state.active = false;
  const view = shownBook.continuous;
  if (!view) return;
  view.destroy();
  setShownBook({ continuous: null, hooks: null });
  $('nav-host')?.classList.remove('offscreen');
}

/**
 * Follows the layout's requests and the shown book (once, at start). `places.restoreResume` opens a view
 * that has no place of its own at the stored reading place; `layout.updateColumns` counts the columns
 * for the view.
 */
export function startContinuous({ places, layout }) {
  on('continuous-enter', () => enterContinuousScroll(places, layout.updateColumns));
  on('continuous-leave', () => queueLayoutChange(leaveContinuousScroll, { relayout: false }));
  // After a run of layout changes (and a resize) the view measures its chapters again.
  on('layout-drained', ({ relayout }) => {
    if (!relayout || !shownBook.continuous) return;
    timeout(() => { if (!layoutChanging()) shownBook.continuous?.relayout?.(); }, RELAYOUT_DELAY_MS);
  });
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => shownBook.continuous?.relayout?.(), RESIZE_SETTLE_MS);
  });
  // Highlights added, renamed or removed, and search hits, are drawn again in the view's frames.
  on('highlights-changed', () => shownBook.continuous?.redecorate());
  on('search-marks-changed', () => shownBook.continuous?.redecorate());
  on('book-clear', () => {
    state.active = false;
    shownBook.continuous?.destroy();
    setShownBook({ continuous: null });
  });
}
