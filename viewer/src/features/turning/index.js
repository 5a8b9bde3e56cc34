// Page turning for every kind of book: keys, toolbar buttons, taps and swipes; jumps with retries; and
// the zoom controller of image-sequence books.
import { reader, $, visibleFrame } from '../../core/book.js';
import {
  keyAction, tapDirection, swipeDirection, isSwipeMove, turnLogLine, matchReadingOrderPath, verticalStep,
} from '../../core/rules.js';
import { layout, readingLocator, isRtl } from '../layout/index.js';
import { pages, resume, highlights } from '../../reader/seams.js';
import { emit } from '../../core/events.js';
import { makeLocator, toLocator } from '../../core/locator.js';
import { trackEvent } from '../../services/usage-events/index.js';


export function logTurn(dir, result) {
  const line = turnLogLine(dir, result);
  if (line) console[line[0]](line[1]);
}

function perform(action, method = 'key') {
  if (action === 'page-next') { trackEvent('page_turn', { method, dir: 1 }); nextPage(); }
  else if (action === 'page-prev') { trackEvent('page_turn', { method, dir: -1 }); prevPage(); }
  else if (action === 'page-first') firstPage();
  else if (action === 'page-last') lastPage();
}

/** Forward (+1) or backward (-1), whatever the reading direction. */
export function turn(d, method) {
  trackEvent('page_turn', { method, dir: d });
  if (d > 0) nextPage(); else prevPage();
}

// ---- vertical writing ----

const pitchCache = new WeakMap();

export function linePitch(doc) {
  const known = pitchCache.get(doc);
  if (known > 0) return known;
  let pitch = 0;
  for (const p of Array.from(doc.querySelectorAll('p')).slice(0, 60)) {
    const range = doc.createRange();
    range.selectNodeContents(p);
    const edges = [...new Set(Array.from(range.getClientRects(), (r) => Math.round(r.right)))];
    if (edges.length >= 3) {
      edges.sort((a, b) => b - a);
      const diffs = edges.slice(1).map((e, i) => edges[i] - e).sort((a, b) => a - b);
      pitch = diffs[Math.floor(diffs.length / 2)];
      break;
    }
  }
  if (!(pitch > 0)) {
    const el = doc.body || doc.documentElement;
    const cs = doc.defaultView.getComputedStyle(el);
    const lh = parseFloat(cs.lineHeight);
    pitch = Number.isFinite(lh) ? lh : (parseFloat(cs.fontSize) * 1.5 || 0);
  }
  if (pitch > 0) pitchCache.set(doc, pitch);
  return pitch;
}

function verticalTurn(d) {
  if (!reader.vertical || reader.cont) return false;
  const frame = visibleFrame($('nav-host'));
  if (!frame) return false;
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  const el = doc.scrollingElement || doc.documentElement;
  const max = Math.max(0, el.scrollWidth - win.innerWidth);
  const pos = Math.abs(el.scrollLeft);
  if ((d > 0 && pos >= max - 1) || (d < 0 && pos <= 1)) return false;
  const next = Math.min(max, Math.max(0, pos + d * verticalStep(linePitch(doc), win.innerWidth)));
  el.scrollLeft = win.getComputedStyle(el).writingMode === 'vertical-lr' ? next : -next;
  emit('position-changed', { locator: reader.nav?.currentLocator ?? null });
  console.info(`넘김(${d > 0 ? 'next' : 'prev'}) 됨`);
  return true;
}

// ---- the four actions ----

function navigatorTurn(dir) {
  const nav = reader.nav;
  if (!nav) return;
  let answered = false;
  const watchdog = setTimeout(() => {
    if (!answered) console.warn(`넘김(${dir}) 응답 없음 — navigator가 3초 안에 답하지 않았다`);
  }, 3000);
  const cb = (ok) => {
    answered = true;
    clearTimeout(watchdog);
    logTurn(dir, !!ok);
    if (ok) setTimeout(visibleTextCheck, 600);
  };
  if (dir === 'next') nav.goForward(true, cb); else nav.goBackward(true, cb);
}

export function nextPage() {
  resume.dismissResumeQuestion();
  if (reader.hooks) { logTurn('next', reader.hooks.next()); return; }
  if (verticalTurn(1)) return;
  navigatorTurn('next');
}

export function prevPage() {
  resume.dismissResumeQuestion();
  if (reader.hooks) { logTurn('prev', reader.hooks.prev()); return; }
  if (verticalTurn(-1)) return;
  navigatorTurn('prev');
}

export function firstPage() {
  if (reader.hooks) reader.hooks.first();
  else pages.jumpToPage(1, (loc) => goTo(loc));
}

export function lastPage() {
  if (reader.hooks) reader.hooks.last();
  else pages.jumpToPage(pages.totalPages(), (loc) => goTo(loc));
}

/** Console diagnostics when a turn leaves no text in view. */
function visibleTextCheck() {
  if (reader.cont) return;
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
    href: reader.nav?.currentLocator?.href, text: body.textContent.length, sl: el.scrollLeft, sw: el.scrollWidth,
    cw: el.clientWidth, cols: cs.columnCount, colw: cs.columnWidth, body: box(body), first: box(body.firstElementChild),
    color: win.getComputedStyle(body).color, fonts: doc.fonts?.status,
  }));
}

// ---- jumps ----

let retryCounter = 0;

/**
 * Goes to a place, asking again while the navigator refuses. `ended` hears once how it went: true when
 * the navigator got there, false when it gave up or a newer jump or a layout change took over.
 */
export function goWithRetry(place, tries = 4, ended = () => {}) {
  const mine = ++retryCounter;
  const locator = toLocator(place);
  const attempt = (n) => {
    if (!reader.nav || n <= 0 || layout.queueDepth > 0 || mine !== retryCounter) { ended(false); return; }
    reader.nav.go(locator, false, (ok) => {
      if (mine !== retryCounter) ended(false);
      else if (ok) ended(true);
      else setTimeout(() => attempt(n - 1), 250);
    });
  };
  attempt(tries);
}

export function goTo(place, tries = 20) {
  resume.dismissResumeQuestion();
  const locator = toLocator(place);
  if (reader.cont) {
    reader.cont.goToLocator(locator.href, locator.locations.progression ?? 0, locator.locations.fragments[0]);
    return;
  }
  goWithRetry(locator, tries);
}

function anchorLocator(anchor) {
  const list = reader.positions;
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

export function goToAnchor(anchor, retries = 8) {
  const locator = anchorLocator(anchor);
  if (!locator) {
    console.warn('딥링크 앵커를 위치로 바꾸지 못했다:', anchor);
    return;
  }
  goTo(locator, 20);
  // The line says where the going ends: the reader stays at the link's place from then on.
  setTimeout(() => {
    if (placeReached(locator)) console.info('딥링크 위치 도착:', locator.href);
    else if (retries > 0) goToAnchor(anchor, retries - 1);
    else console.warn('딥링크 위치에 닿지 못했다:', locator.href);
  }, 700);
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

/** The navigator's tap and click listener; always handled so the navigator runs no edge taps of its own. */
export function tapTurn(event) {
  if (highlights.menuShown() || highlights.contextMenuRecent(500)) return true;
  const d = tapDirection(event.x, zoneWidth() * (window.devicePixelRatio || 1), isRtl());
  if (d !== 0) turn(d, 'tap');
  return true;
}

export function onPeripheral(data) {
  // The navigator catches the keys on the page even while the continuous view shows (it stops them
  // there); they move the view then, never flipped.
  const action = keyAction(data?.type, reader.cont ? false : isRtl());
  if (action) perform(action, 'key');
}

function focusInField() {
  const el = document.activeElement;
  return !!el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable);
}

function onDocumentKey(ev) {
  // Navigator books get their keys through the navigator's peripheral event.
  if (reader.nav && !reader.cont) return;
  if (focusInField() || $('pdf-annot-tools').classList.contains('annot-editing')) return;
  const action = keyAction(ev.key, reader.cont ? false : isRtl());
  if (!action) return;
  ev.preventDefault();
  perform(action, 'key');
}

export function attachSwipe(el, cb, rtl) {
  let start = null;
  el.addEventListener('touchstart', (ev) => {
    const t = ev.changedTouches[0];
    start = t ? { x: t.clientX, y: t.clientY, at: ev.timeStamp } : null;
  }, { passive: true });
  el.addEventListener('touchend', (ev) => {
    const t = ev.changedTouches[0];
    if (!start || !t) return;
    const d = swipeDirection(t.clientX - start.x, t.clientY - start.y, ev.timeStamp - start.at, typeof rtl === 'function' ? rtl() : rtl);
    start = null;
    if (d !== 0) cb(d);
  }, { passive: true });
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
    if (!frame || reader.hooks) return;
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

export function initTurning() {
  const dirOf = (forwardInLtr) => (isRtl() ? -forwardInLtr : forwardInLtr);
  $('next-btn').addEventListener('click', () => turn(dirOf(1), 'btn'));
  $('prev-btn').addEventListener('click', () => turn(dirOf(-1), 'btn'));
  $('first-btn').addEventListener('click', () => (isRtl() ? lastPage() : firstPage()));
  $('last-btn').addEventListener('click', () => (isRtl() ? firstPage() : lastPage()));
  $('page-input').addEventListener('change', (ev) => {
    const n = Number(ev.target.value);
    if (ev.target.value !== '' && Number.isFinite(n)) {
      // Both clamp the number: 0 goes to the first page, a number past the end to the last.
      if (reader.hooks) reader.hooks.goto(n); else pages.jumpToPage(n, (loc) => goTo(loc));
    }
    ev.target.blur();
  });
  $('reader-container').addEventListener('click', (ev) => {
    if (reader.cont) return;
    if (ev.target instanceof Element && ev.target.closest('.pdf-viewer, .divina-viewer, .audio-viewer, button, input, a')) return;
    const r = $('reader-container').getBoundingClientRect();
    const d = tapDirection(ev.clientX - r.left, r.width, isRtl());
    if (d !== 0) turn(d, 'tap');
  });
  document.addEventListener('keydown', onDocumentKey);
  installFrameTouches();
}
