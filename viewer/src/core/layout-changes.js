// The one queue every change of a navigator book's layout runs through (preferences, columns, the
// continuous view coming and going). A run of changes starts at the place the reader stands and, once
// the queue has drained and the frame has settled, goes back to the same words; a jump asked for while a
// run is under way gives way to it.
import { shownBook } from './book.js';
import { emit, on, bookSignal, timeout } from './events.js';
import {
  visibleFrame, submitToNavigator, goNavigator, hasNavigator, navigatorLocator,
} from './navigator.js';
import { readingLocator } from './reading-place.js';
import { toLocator } from './locator.js';
import { rangeOfQuote } from './visible-text.js';
import { setStatus, failureMessage } from '../services/status.js';

const queue = {
  depth: 0,
  savedLocator: null,
  /** a drained run's place, until the reader is back there (a run that starts meanwhile keeps it) */
  returning: null,
  /** counts drained runs: only the newest goes back (runs in a row share their place) */
  drains: 0,
  /** the place a run went back to and the view it left, so the next run starts from the same words */
  kept: null,
  noRelayout: false,
  chain: Promise.resolve(),
};

/** Whether a run of layout changes is under way. */
export const layoutChanging = () => queue.depth > 0;

/**
 * Runs `task` after the changes queued before it. The first change of a run announces "layout-change";
 * the last one "layout-drained" {relayout} and, 900 ms later unless another run began, "layout-settled".
 * `relayout: false` keeps the continuous view from laying itself out again after the run.
 */
export function queueLayoutChange(task, { relayout = true } = {}) {
  if (queue.depth === 0) {
    console.info('layout run starts');
    emit('layout-change');
  }
  if (relayout === false) queue.noRelayout = true;
  if (queue.depth === 0) {
    queue.savedLocator = queue.returning ?? keptPlace() ?? readingLocator();
    queue.returning = null;
  }
  queue.depth++;
  queue.chain = queue.chain
    .then(task)
    .catch((e) => setStatus(`error: ${failureMessage(e)}`))
    .finally(drained);
  return queue.chain;
}

/** Hands preferences to the navigator as a queued layout change. */
export function submitPreferences(patch, opts = {}) {
  return queueLayoutChange(() => submitToNavigator(patch), opts);
}

function drained() {
  queue.depth--;
  if (queue.depth > 0) return;
  const saved = queue.savedLocator;
  const relayout = !queue.noRelayout;
  queue.savedLocator = null;
  queue.noRelayout = false;
  emit('layout-drained', { relayout });
  // The continuous view lays itself out again; it keeps its own place.
  if (shownBook.continuous) return;
  if (saved) {
    queue.returning = saved;
    const book = bookSignal();
    const drain = ++queue.drains;
    frameSettled().then(() => {
      if (book.aborted || queue.depth !== 0 || queue.returning !== saved || queue.drains !== drain) return;
      returnTo(saved, drain);
    });
  }
  timeout(() => {
    if (queue.depth !== 0) return;
    emit('layout-settled');
  }, 900);
}

// A place kept for a book being cleared means nothing to the next one.
on('book-clear', () => { queue.returning = null; queue.kept = null; steady.locator = null; });

// ---- window resizes ----

// A resize has already laid the frame out anew when the page hears of it, so the words to go back to
// are those of the last place the reader stood at before it, at the window size of then.
const windowSize = () => `${window.innerWidth}x${window.innerHeight}`;
const steady = { locator: null, size: windowSize(), resizing: null };

on('position-changed', () => {
  if (queue.depth > 0 || steady.resizing || windowSize() !== steady.size || shownBook.continuous) return;
  // While the reader stays on the screen a run went back to, its words stay the place (no drift).
  steady.locator = queue.kept && queue.kept.view === viewState() ? queue.kept.locator : readingLocator();
});

/**
 * The window is being resized (called for each resize event): the first of a burst keeps the place the
 * reader stood at, so a run of layout changes started meanwhile (a new column count) goes back to it.
 */
export function windowResizing() {
  if (steady.resizing) return;
  steady.resizing = { locator: shownBook.continuous ? null : steady.locator };
  if (steady.resizing.locator && queue.depth === 0) queue.returning = steady.resizing.locator;
}

/**
 * The burst of resize events is over: unless a run of layout changes took the kept place over, the
 * reader is taken back to it once the frame has settled, as after a run; then "layout-settled".
 */
export function windowResized() {
  const kept = steady.resizing?.locator;
  steady.resizing = null;
  steady.size = windowSize();
  if (kept && queue.depth === 0 && queue.returning === kept && hasNavigator()) {
    const book = bookSignal();
    const drain = ++queue.drains;
    frameSettled().then(() => {
      if (book.aborted || queue.depth !== 0 || queue.returning !== kept || queue.drains !== drain) return;
      returnTo(kept, drain);
    });
  }
  // The continuous view lays itself out again after a resize.
  if (!shownBook.continuous) emit('layout-settled');
}

/** Where the visible frame stands; equal views show the same screen. */
function viewState() {
  const frame = visibleFrame();
  const doc = frame?.contentDocument;
  if (!doc) return '';
  const el = doc.scrollingElement || doc.documentElement;
  return [doc.URL, el.scrollLeft, el.scrollTop, frame.contentWindow.innerWidth, frame.contentWindow.innerHeight].join('|');
}

// After a run the screen starts with other words than the saved ones (a screen starts where the layout
// puts it); while the reader stays on that screen, the next run goes back to the same words, so a
// series of changes never drifts away from them.
function keptPlace() {
  const kept = queue.kept;
  queue.kept = null;
  return kept && kept.view === viewState() ? kept.locator : null;
}

function remember(locator) {
  queue.kept = { locator, view: viewState() };
  if (!steady.resizing && windowSize() === steady.size) steady.locator = locator;
}

const SETTLE_MS = 1500;
const STILL_FRAMES = 4;

/**
 * Resolves once the visible frame's fonts are in and its size and scroll width have held still for a
 * few animation frames (the navigator resizes the frame for a new line length a frame or two after a
 * change, and pads the columns after that), or after SETTLE_MS.
 */
async function frameSettled() {
  const win = visibleFrame()?.contentWindow;
  if (!win) return;
  const until = performance.now() + SETTLE_MS;
  const fonts = win.document.fonts?.ready ?? Promise.resolve();
  await Promise.race([fonts.catch(() => {}), new Promise((r) => setTimeout(r, SETTLE_MS))]);
  const shape = () => {
    const el = win.document.scrollingElement || win.document.documentElement;
    return `${win.innerWidth}x${win.innerHeight}:${el?.scrollWidth}x${el?.scrollHeight}`;
  };
  let last = shape();
  let still = 0;
  while (still < STILL_FRAMES && performance.now() < until) {
    await new Promise((r) => win.requestAnimationFrame(r));
    const now = shape();
    still = now === last ? still + 1 : 0;
    last = now;
  }
}

/**
 * Back to a saved place after a layout change: the navigator goes to its quote (then its
 * progression); a vertical book, which the page moves sideways itself, is moved so the quote starts
 * the screen.
 */
const RETURN_TRIES = 3;

/** True when the saved quote's first character lies on the visible frame's screen (or it has no quote). */
function quoteOnScreen(saved) {
  const frame = visibleFrame();
  const doc = frame?.contentDocument;
  if (!saved.text?.highlight || !doc) return true;
  const box = rangeOfQuote(doc, saved.locations.getCssSelector?.(), saved.text)?.getClientRects()[0];
  const win = frame.contentWindow;
  return !box || (box.right > 0 && box.left < win.innerWidth && box.bottom > 0 && box.top < win.innerHeight);
}

function returnTo(saved, drain, tries = RETURN_TRIES) {
  // Runs drained in a row share their saved place; the going back of an older one is over.
  const newest = () => queue.returning === saved && queue.drains === drain;
  // The line says a run of layout changes is over: the reader stands where it is going to stay.
  const done = (how) => {
    if (!newest()) return;
    queue.returning = null;
    console.info(`layout run over: ${how}`);
  };
  if (!shownBook.vertical) {
    goWithRetry(saved, 4, (arrived) => {
      if (!arrived) { done('place not reached'); return; }
      frameSettled().then(() => {
        if (!newest() || queue.depth !== 0) return;
        // A relayout that came late (a font, the frame's new width) can move the screen again.
        if (!quoteOnScreen(saved) && tries > 1) { returnTo(saved, drain, tries - 1); return; }
        done(quoteOnScreen(saved) ? 'back at the first words' : 'first words not on screen');
        remember(saved);
      });
    });
    return;
  }
  done('moved sideways to the first words');
  const frame = visibleFrame();
  const doc = frame?.contentDocument;
  const range = doc && rangeOfQuote(doc, saved.locations.getCssSelector?.(), saved.text);
  const box = range?.getClientRects()[0];
  if (!box) return;
  const win = frame.contentWindow;
  const el = doc.scrollingElement || doc.documentElement;
  const max = Math.max(0, el.scrollWidth - win.innerWidth);
  const rl = win.getComputedStyle(el).writingMode !== 'vertical-lr';
  const pos = Math.abs(el.scrollLeft) + (rl ? win.innerWidth - box.right : box.left);
  const next = Math.min(max, Math.max(0, Math.floor(pos)));
  el.scrollLeft = rl ? -next : next;
  remember(saved);
  emit('position-changed', { locator: navigatorLocator() });
}

let retryCounter = 0;

/**
 * Goes to a place, asking again while the navigator refuses. `ended` hears once how it went: true when
 * the navigator got there, false when it gave up or a newer jump or a layout change took over.
 */
export function goWithRetry(place, tries = 4, ended = () => {}) {
  const mine = ++retryCounter;
  const locator = toLocator(place);
  const book = bookSignal();
  const attempt = (n) => {
    if (!hasNavigator() || book.aborted || n <= 0 || queue.depth > 0 || mine !== retryCounter) { ended(false); return; }
    goNavigator(locator, (ok) => {
      if (mine !== retryCounter) ended(false);
      else if (ok) ended(true);
      else setTimeout(() => attempt(n - 1), 250);
    });
  };
  attempt(tries);
}
