// The last reading place of a book and the question, on reopening, whether to continue there.
//
// While the question waits or shows, the place is not saved, so the stored place stays the one the question
// offers until it is answered (resume-rule.js). It shows as soon as the stored place's page can be named,
// an estimate until every chapter is counted. A question that can never be shown is dropped at once, or it
// would keep the place from being saved for good: one whose chapter is gone from the book, or one that
// would wait for page counts the continuous view never makes.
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
import { NONE, WAITING, SHOWN, afterMove, maySavePlace, questionText } from './resume-rule.js';

const SAVE_DELAY_MS = 800;

const state = {
  /** the stored place as it was when the book began to load */
  kept: null,
  /** NONE, WAITING (not yet shown) or SHOWN */
  question: NONE,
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
export const resumeQuestionVisible = () => state.question === SHOWN && !!box() && !box().hidden;

/** Whether the question waits for an answer, shown or not yet shown. */
export const resumePending = () => state.question !== NONE;

/** Saves the reading place 800 ms after the last call, unless a question is open then. */
export function saveResume() {
  if (!maySavePlace(state.question) || !state.placed || !shownBook.bookId) return;
  clearTimeout(state.timer);
  state.timer = timeout(() => {
    if (!maySavePlace(state.question)) return;
    const place = savedFromLocator(readingLocator());
    if (place) safeSetItem(resumeKey(), JSON.stringify(place));
  }, SAVE_DELAY_MS, bookSignal());
}

/** The question is answered (or declined by moving on while it shows); saving starts again. */
export function dismissResumeQuestion() {
  if (state.question === NONE) return;
  state.question = NONE;
  hideQuestion();
  saveResume();
}

/** Leaves a question that can never be shown without saving anything. */
function dropQuestion(why) {
  console.info('이어보기 질문 생략:', why);
  state.question = NONE;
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

  /**
   * Shows the waiting question once page numbers can name its page (an estimate at first); a shown one
   * gets the page anew as the counts come in.
   */
  function showResumeQuestion() {
    const el = box();
    if (state.question === NONE || !el) return;
    if (state.question === WAITING && continuousView()) { dropQuestion('continuous view'); return; }
    if (state.question === SHOWN && el.hidden) return;
    const text = questionText(pages.pageOfPlace(state.kept), pages.pagesKnown());
    if (!text) return;
    $('resume-ask-text').textContent = text;
    if (state.question === SHOWN) return;
    state.question = SHOWN;
    el.hidden = false;
    trackEvent('resume_shown');
  }

  /** The decision at the end of a book's load. */
  function askResume() {
    const place = state.kept;
    const hrefs = chapterHrefs();
    if (!shouldAskResume(place, hrefs[0])) { hideQuestion(); return; }
    if (!hrefs.some((h) => sameChapter(h, place.href))) { dropQuestion('chapter not in the book'); return; }
    state.question = WAITING;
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
    state.question = NONE;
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
  // A turn or a jump while the question shows declines it; before it has shown, it answers nothing.
  on('move-start', () => {
    if (afterMove(state.question) === NONE) dismissResumeQuestion();
  });
  // A question still waiting for page numbers would wait for ever: the continuous view counts none.
  on('continuous-enter', showResumeQuestion);
}

