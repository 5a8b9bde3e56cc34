// The last reading place of a book and the question, on reopening, whether to continue there.
//
// While the question is pending the place is not saved, so the stored place stays the one the question
// offers. A question that no one can see must not stay pending: it would keep the place from being saved
// and make read-aloud wait for an answer that cannot be given. So a question whose chapter is gone from
// the book, or that would have to wait for page counts the continuous view never makes, is dropped at once.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on, bookSignal, timeout } from '../../core/events.js';
import { chapterHrefs } from '../../core/chapters.js';
import { sameChapter } from '../../core/text/index.js';
import { readingLocator } from '../../core/reading-place.js';
import { goToPlace } from '../../core/go-to.js';
import { locatorAt } from '../../core/locator.js';
import { safeSetItem, setStatus } from '../../services/status.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { parseSavedLocation, savedFromLocator, shouldAskResume } from './saved.js';

const SAVE_DELAY_MS = 800;

const state = {
  /** the stored place as it was when the book began to load */
  kept: null,
  pending: false,
  /** places are saved only once the book stands at its first place */
  placed: false,
  timer: 0,
};

const resumeKey = () => `resume:${shownBook.bookId}`;
const box = () => $('resume-ask');

function hideQuestion() {
  const el = box();
  if (el) el.hidden = true;
}

/** Whether the question is on screen (read-aloud refuses to start while it is). */
export const resumeQuestionVisible = () => state.pending && !!box() && !box().hidden;

/** Whether the question waits for an answer, shown or not yet shown. */
export const resumePending = () => state.pending;

/** Saves the reading place 800 ms after the last call, unless the question is pending then. */
export function saveResume() {
  if (state.pending || !state.placed || !shownBook.bookId) return;
  clearTimeout(state.timer);
  state.timer = timeout(() => {
    if (state.pending) return;
    const place = savedFromLocator(readingLocator());
    if (place) safeSetItem(resumeKey(), JSON.stringify(place));
  }, SAVE_DELAY_MS, bookSignal());
}

/** A turn or a jump answers the question as declined; saving starts again. */
export function dismissResumeQuestion() {
  if (!state.pending) return;
  state.pending = false;
  hideQuestion();
  saveResume();
}

/** Leaves a question that can never be shown without saving anything. */
function dropQuestion(why) {
  console.info('이어보기 질문 생략:', why);
  state.pending = false;
  hideQuestion();
}

/** Goes to a stored place (by default the stored reading place of the open book). */
export function restoreResume(text = localStorage.getItem(resumeKey())) {
  const place = parseSavedLocation(text);
  if (place) goToPlace(locatorAt(place.href, place.progression, place.position));
}

/**
 * Wires the question and follows the shown book (once, at start). `pages` names the page of a place
 * (pagesKnown, pageOfPlace); `continuousChosen()` says the continuous view is chosen, which counts no pages.
 */
export function startResume({ pages, continuousChosen }) {
  const continuousView = () => !!shownBook.continuous || continuousChosen();

  /** Shows the pending question once page numbers can name its page. */
  function showResumeQuestion() {
    const el = box();
    if (!state.pending || !el || !el.hidden) return;
    if (continuousView()) { dropQuestion('continuous view'); return; }
    if (!pages.pagesKnown()) return;
    const page = pages.pageOfPlace(state.kept);
    if (!(page >= 1)) { dropQuestion('no page for the place'); return; }
    $('resume-ask-text').textContent = `마지막으로 읽던 ${page}쪽 근처에서 이어볼까요?`;
    el.hidden = false;
    trackEvent('resume_shown');
  }

  /** The decision at the end of a book's load. */
  function askResume() {
    const place = state.kept;
    const hrefs = chapterHrefs();
    if (!shouldAskResume(place, hrefs[0])) { hideQuestion(); return; }
    if (!hrefs.some((h) => sameChapter(h, place.href))) { dropQuestion('chapter not in the book'); return; }
    state.pending = true;
    showResumeQuestion();
  }

  function answer(yes) {
    trackEvent('resume', { a: yes ? 'yes' : 'no' });
    const place = state.kept;
    dismissResumeQuestion();
    if (yes) { if (place) goToPlace(locatorAt(place.href, place.progression, place.position)); } else setStatus('완료');
  }

  $('resume-ask-yes').addEventListener('click', () => answer(true));
  $('resume-ask-no').addEventListener('click', () => answer(false));

  on('book-clear', () => {
    clearTimeout(state.timer);
    state.pending = false;
    state.placed = false;
    state.kept = null;
    hideQuestion();
  });
  on('book-opening', () => {
    state.kept = parseSavedLocation(localStorage.getItem(resumeKey()));
  });
  on('book-placed', ({ reopened }) => {
    state.placed = true;
    if (!reopened) askResume();
  });
  on('position-changed', saveResume);
  on('pages-updated', () => { showResumeQuestion(); saveResume(); });
  // A turn or a jump answers the question as declined.
  on('move-start', dismissResumeQuestion);
  // A question still waiting for page numbers would wait for ever: the continuous view counts none.
  on('continuous-enter', showResumeQuestion);
}

