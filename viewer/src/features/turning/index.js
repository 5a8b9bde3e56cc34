// Page turning for every kind of book: keys, toolbar buttons, taps and swipes, the page box, and the
// sideways turns of vertically written chapters. A viewer or the continuous view that offers turn hooks
// gets every turn; otherwise the navigator turns. Every turn first announces "move-start" {by: "turn"}.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { emit, on, bookSignal, timeout } from '../../core/events.js';
import { keyAction, tapDirection, swipeDirection, isSwipeMove } from '../../core/rules.js';
import { visibleFrame, hasNavigator, turnNavigator, navigatorLocator } from '../../core/navigator.js';
import { verticalScreens, scrollStrip } from '../../core/vertical-screens.js';
import { chapterHrefs } from '../../core/chapters.js';
import { goToPlace } from '../../core/go-to.js';
import { locatorAt } from '../../core/locator.js';
import { sameChapter } from '../../core/text/index.js';
import { logTurn } from '../../core/turns.js';
import { showShownPage } from '../../core/page-box.js';
import { trackEvent } from '../../services/usage-events/index.js';

const isRtl = () => shownBook.direction === 'rtl';

// ---- vertical writing ----

/** The chapter the navigator shows, as an index into the chapter list (-1 when unknown). */
function shownChapter() {
  const href = String(navigatorLocator()?.href ?? '').split('#')[0];
  return href ? chapterHrefs().findIndex((h) => sameChapter(h, href)) : -1;
}

/**
 * A sideways turn within a vertically written chapter, to the next or previous screen; at the start of
 * a chapter a backward turn goes to the last screen of the chapter before (the navigator's own backward
 * turn would show that chapter's first screen). False when the navigator is to turn instead.
 */
function verticalTurn(d) {
  if (!shownBook.vertical || shownBook.continuous) return false;
  const frame = visibleFrame($('nav-host'));
  if (!frame) return false;
  const win = frame.contentWindow;
  const { starts, pos, cur } = verticalScreens(win);
  let to;
  if (d > 0) to = cur + 1 < starts.length ? starts[cur + 1] : undefined;
  else to = starts[pos > starts[cur] + 1 ? cur : cur - 1];
  if (to === undefined) {
    const i = shownChapter();
    if (d > 0 || i <= 0) return false;
    goToPlace(locatorAt(chapterHrefs()[i - 1], 1), Infinity);
  } else {
    scrollStrip(win, to);
    emit('position-changed', { locator: navigatorLocator() });
  }
  console.info(`넘김(${d > 0 ? 'next' : 'prev'}) 됨`);
  return true;
}

// ---- the four actions ----

/** Console diagnostics when a turn leaves no text in view. */
function visibleTextCheck() {
  if (shownBook.continuous) return;
  const frame = visibleFrame($('nav-host'));
  const doc = frame?.contentDocument;
  const body = doc?.body;
  if (!body || !body.textContent.trim()) return;
  const win = frame.contentWindow;
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  let n = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (++n > 3000) return;
    if (!node.textContent.trim()) continue;
    const range = doc.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      if (r.right > 0 && r.left < win.innerWidth && r.bottom > 0 && r.top < win.innerHeight) return;
    }
  }
  const el = doc.scrollingElement || doc.documentElement;
  const cs = win.getComputedStyle(doc.documentElement);
  const box = (e) => { if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); };
  console.warn('보이는 글 없음', JSON.stringify({
    href: navigatorLocator()?.href, text: body.textContent.length, sl: el.scrollLeft, sw: el.scrollWidth,
    cw: el.clientWidth, cols: cs.columnCount, colw: cs.columnWidth, body: box(body), first: box(body.firstElementChild),
    color: win.getComputedStyle(body).color, fonts: doc.fonts?.status,
  }));
}

function navigatorTurn(dir) {
  if (!hasNavigator()) return;
  const book = bookSignal();
  let answered = false;
  const watchdog = timeout(() => {
    if (!answered) console.warn(`넘김(${dir}) 응답 없음 — navigator가 3초 안에 답하지 않았다`);
  }, 3000, book);
  turnNavigator(dir, (ok) => {
    answered = true;
    clearTimeout(watchdog);
    logTurn(dir, !!ok);
    if (ok) timeout(visibleTextCheck, 600, book);
  });
}

export function nextPage() {
  emit('move-start', { by: 'turn' });
  if (shownBook.hooks) { logTurn('next', shownBook.hooks.next()); return; }
  if (verticalTurn(1)) return;
  navigatorTurn('next');
}

export function prevPage() {
  emit('move-start', { by: 'turn' });
  if (shownBook.hooks) { logTurn('prev', shownBook.hooks.prev()); return; }
  if (verticalTurn(-1)) return;
  navigatorTurn('prev');
}

/** Forward (+1) or backward (-1), whatever the reading direction. */
export function turn(d, method) {
  trackEvent('page_turn', { method, dir: d });
  if (d > 0) nextPage(); else prevPage();
}

// ---- taps, swipes and keys ----

function zoneWidth() {
  const host = $('nav-host');
  if (!host) return 0;
  const hostRect = host.getBoundingClientRect();
  let sum = 0;
  for (const f of host.querySelectorAll('iframe')) {
    const r = f.getBoundingClientRect();
    const overlap = Math.min(r.right, hostRect.right) - Math.max(r.left, hostRect.left);
    if (r.width <= 0 || overlap < 1 || getComputedStyle(f).visibility === 'hidden') continue;
    sum += f.contentWindow?.innerWidth || f.clientWidth;
  }
  return sum || hostRect.width;
}

function focusInField() {
  const el = document.activeElement;
  return !!el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable);
}

/** Touches on navigator frames that reach the page: swipes and taps. */
function installFrameTouches() {
  let start = null;
  document.addEventListener('pointerdown', (ev) => {
    if (ev.pointerType !== 'touch' || !ev.isPrimary) return;
    if (!(ev.target instanceof Element) || !ev.target.closest('#nav-host iframe')) return;
    start = { x: ev.clientX, y: ev.clientY, at: ev.timeStamp };
  });
  document.addEventListener('pointerup', (ev) => {
    if (!start || ev.pointerType !== 'touch') return;
    const s = start;
    start = null;
    const frame = ev.target instanceof Element ? ev.target.closest('#nav-host iframe') : null;
    if (!frame || shownBook.hooks) return;
    const dx = ev.clientX - s.x;
    const dy = ev.clientY - s.y;
    let d;
    let method;
    if (isSwipeMove(dx, dy)) { d = swipeDirection(dx, dy, ev.timeStamp - s.at, isRtl()); method = 'swipe'; }
    else {
      const r = frame.getBoundingClientRect();
      d = tapDirection(ev.clientX - r.left, r.width, isRtl());
      method = 'tap';
    }
    if (d !== 0) turn(d, method);
  });
}

/**
 * Wires the turning controls (once, at start). `pages` answers page numbers (jumpToPage, totalPages);
 * `highlights` says when a tap belongs to the highlight menu (menuShown, contextMenuRecent).
 */
export function startTurning({ pages, highlights }) {
  const firstPage = () => {
    if (shownBook.hooks) shownBook.hooks.first();
    else pages.jumpToPage(1);
  };
  const lastPage = () => {
    if (shownBook.hooks) shownBook.hooks.last();
    else pages.jumpToPage(pages.totalPages());
  };
  const perform = (action, method = 'key') => {
    if (action === 'page-next') { trackEvent('page_turn', { method, dir: 1 }); nextPage(); }
    else if (action === 'page-prev') { trackEvent('page_turn', { method, dir: -1 }); prevPage(); }
    else if (action === 'page-first') firstPage();
    else if (action === 'page-last') lastPage();
  };

  const dirOf = (forwardInLtr) => (isRtl() ? -forwardInLtr : forwardInLtr);
  $('next-btn').addEventListener('click', () => turn(dirOf(1), 'btn'));
  $('prev-btn').addEventListener('click', () => turn(dirOf(-1), 'btn'));
  $('first-btn').addEventListener('click', () => (isRtl() ? lastPage() : firstPage()));
  $('last-btn').addEventListener('click', () => (isRtl() ? firstPage() : lastPage()));
  $('page-input').addEventListener('change', (ev) => {
    const n = Number(ev.target.value);
    if (ev.target.value !== '' && Number.isFinite(n)) {
      // Both clamp the number: 0 goes to the first page, a number past the end to the last.
      if (shownBook.hooks) shownBook.hooks.goto(n); else pages.jumpToPage(n);
    }
    ev.target.blur();
    // The box showed what was typed while the jump ran; a page reached later writes itself.
    showShownPage();
  });
  $('reader-container').addEventListener('click', (ev) => {
    if (shownBook.continuous) return;
    if (ev.target instanceof Element && ev.target.closest('.pdf-viewer, .divina-viewer, .audio-viewer, button, input, a')) return;
    const r = $('reader-container').getBoundingClientRect();
    const d = tapDirection(ev.clientX - r.left, r.width, isRtl());
    if (d !== 0) turn(d, 'tap');
  });
  document.addEventListener('keydown', (ev) => {
    // Navigator books get their keys through the navigator ("frame-key").
    if (hasNavigator() && !shownBook.continuous) return;
    if (focusInField() || $('pdf-annot-tools').classList.contains('annot-editing')) return;
    const action = keyAction(ev.key, shownBook.continuous ? false : isRtl());
    if (!action) return;
    ev.preventDefault();
    perform(action, 'key');
  });
  installFrameTouches();

  // The navigator's taps and clicks in its frames (always handled, so it runs no edge taps of its own).
  on('frame-tap', ({ event }) => {
    if (highlights.menuShown() || highlights.contextMenuRecent(500)) return;
    const d = tapDirection(event.x, zoneWidth() * (window.devicePixelRatio || 1), isRtl());
    if (d !== 0) turn(d, 'tap');
  });
  // The navigator catches the keys on the page even while the continuous view shows (it stops them
  // there); they move the view then, never flipped.
  on('frame-key', ({ data }) => {
    const action = keyAction(data?.type, shownBook.continuous ? false : isRtl());
    if (action) perform(action, 'key');
  });
  // A viewer's own controls (the PDF's taps and swipes) turn through here.
  on('turn-requested', ({ dir, method }) => turn(dir, method));

  return { nextPage, turn };
}
