// Entering and leaving the continuous view ("스크롤" for reflowable books). The navigator keeps running
// out of sight and takes the reader back when "2col" or "1col" is chosen again.
import { reader, $, visibleFrame } from '../../core/book.js';
import { on, emit, bookSignal } from '../../core/events.js';
import { chapterHrefs } from '../../core/chapters.js';
import { setPage } from '../../core/page-box.js';
import { readingLocator, submitPreferences, updateColumns, queueLayoutChange } from '../layout/index.js';
import { installFullscreenKeys } from '../panels/index.js';
import { paintHighlights } from '../highlights/index.js';
import { restoreResume, showResumeQuestion } from '../places/resume.js';
import { setStatus } from '../../services/status.js';
import { createContinuousScroll } from './view.js';

const state = { active: false };

function onPosition(pos) {
  if (!pos.settled) { setPage(0, 0, false); return; }
  setPage(pos.page, pos.total, true);
  emit('position-changed', { locator: readingLocator() });
}

function decorate(win, href) {
  installFullscreenKeys(win);
  paintHighlights(win, href);
}

async function buildView() {
  const host = $('nav-host');
  if (reader.cont || !reader.nav || !reader.publication || !host) { state.active = false; return; }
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
  });
  if (signal.aborted || !host.isConnected || !state.active) { view.destroy(); return; }
  host.classList.add('offscreen');
  reader.cont = { ...view, currentPlace: view.currentLocator };
  reader.hooks = { next: () => view.step(1), prev: () => view.step(-1), goto: view.goToPage, first: view.first, last: view.last };
  if (here) view.goToLocator(here.href, here.locations?.progression ?? 0);
  else restoreResume();
  setStatus('완료');
}

/** Switches a reflowable book to the continuous view (its building is queued with the layout changes). */
export function enterContinuousScroll() {
  state.active = true;
  // A resume question still waiting for page numbers would wait for ever: the view counts none.
  showResumeQuestion();
  setPage(0, 0, false);
  submitPreferences({ scroll: true }, { relayout: false });
  updateColumns();
  queueLayoutChange(buildView, { relayout: false });
}

/** Leaves the view (run inside the layout-change queue, which then takes the navigator to the view's place). */
export async function leaveContinuousScroll() {
  state.active = false;
  const view = reader.cont;
  if (!view) return;
  view.destroy();
  reader.cont = null;
  reader.hooks = null;
  $('nav-host')?.classList.remove('offscreen');
}

// Highlights added, renamed or removed are drawn again in the view's frames.
on('highlights-changed', () => reader.cont?.redecorate());

on('book-clear', () => {
  state.active = false;
  reader.cont?.destroy();
  reader.cont = null;
});

/** What the reader asks of the continuous view. */
export const continuous = { enterContinuousScroll, leaveContinuousScroll };
