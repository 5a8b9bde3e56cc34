// Reading preferences and layout: view mode, theme, fonts, columns, reading direction, vertical
// writing, spread start, and the one queue every layout change runs through.
import { Layout } from '@readium/shared';
import { reader, $, visibleFrame } from '../../core/book.js';
import {
  THEMES, themeOf, parseViewPrefs, mergeViewPrefs, preferencesFromPrefs, wantsTwoColumns, columnCount,
  isWideEnough, nextFontSize, fontLabel, PAGE_BUTTON_TITLES, shiftFor, spreadChoiceOf, keyboardPeripherals,
} from '../../core/rules.js';
import { cssSetFor, setCssSetOverride, setSpreadShiftOverride, setVerticalPagination } from '../../core/toolkit/index.js';
import { safeSetItem, setStatus, failureText, failureMessage } from '../../services/status.js';
import { setWindowTheme, askConfirm, wipeAppData, isApp } from '../../services/commands.js';
import { onTrustedInput } from '../../services/trusted.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { continuous } from '../../reader/seams.js';
import { emit, on, bookSignal } from '../../core/events.js';
import { makeLocator } from '../../core/locator.js';
import { firstVisibleQuote, rangeOfQuote } from '../../core/visible-text.js';
import { closePanels, togglePanel } from '../panels/index.js';

const PREFS_KEY = 'view-prefs';
const NARROW_QUERY = '(max-width: 1023px)';

export const VERTICAL_FIX_CSS = ':root[style*="readium-noVerticalPagination-on"]{overflow-x:hidden!important;overflow-y:hidden!important}'
  + ':root[style*="readium-noVerticalPagination-on"] body{width:auto!important;max-width:none!important;overflow:visible!important}';

export const layout = {
  view: '2col',
  lastColumnCount: 0,
  queueDepth: 0,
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

// goWithRetry lives with page turning; it is handed in to keep the two modules apart.
let goBack = () => {};
let reopen = async () => {};
export function connectLayout({ goWithRetry, openBook }) { goBack = goWithRetry; reopen = openBook; }

export function readViewPrefs() { return parseViewPrefs(localStorage.getItem(PREFS_KEY)); }
export function writeViewPrefs(patch) { safeSetItem(PREFS_KEY, JSON.stringify(mergeViewPrefs(readViewPrefs(), patch))); }
export const navigatorPreferences = () => preferencesFromPrefs(readViewPrefs());

const contActive = () => !!reader.cont;
const navScroll = () => !!reader.nav?.settings?.scroll;

export function queueLayoutChange(task, { relayout = true } = {}) {
  if (layout.queueDepth === 0) {
    console.info('layout run starts');
    emit('layout-change');
  }
  if (relayout === false) layout.noRelayout = true;
  if (layout.queueDepth === 0) {
    layout.savedLocator = layout.returning ?? keptPlace() ?? readingLocator();
    layout.returning = null;
  }
  layout.queueDepth++;
  layout.chain = layout.chain
    .then(task)
    .catch((e) => setStatus(`error: ${failureMessage(e)}`))
    .finally(drained);
  return layout.chain;
}

function drained() {
  layout.queueDepth--;
  if (layout.queueDepth > 0) return;
  const saved = layout.savedLocator;
  const skipRelayout = layout.noRelayout;
  layout.savedLocator = null;
  layout.noRelayout = false;
  watchColumnChange();
  if (contActive()) {
    if (!skipRelayout) setTimeout(() => { if (layout.queueDepth === 0) reader.cont?.relayout?.(); }, 900);
    return;
  }
  if (saved) {
    layout.returning = saved;
    const book = bookSignal();
    const drain = ++layout.drains;
    frameSettled().then(() => {
      if (book.aborted || layout.queueDepth !== 0 || layout.returning !== saved || layout.drains !== drain) return;
      returnTo(saved, drain);
    });
  }
  setTimeout(() => {
    if (layout.queueDepth !== 0) return;
    syncViewButtons();
    emit('layout-settled');
  }, 900);
}

// A place kept for a book being cleared means nothing to the next one.
on('book-clear', () => { layout.returning = null; layout.kept = null; });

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
  const kept = layout.kept;
  layout.kept = null;
  return kept && kept.view === viewState() ? kept.locator : null;
}

function remember(locator) {
  layout.kept = { locator, view: viewState() };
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
  const newest = () => layout.returning === saved && layout.drains === drain;
  // The line says a run of layout changes is over: the reader stands where it is going to stay.
  const done = (how) => {
    if (!newest()) return;
    layout.returning = null;
    console.info(`layout run over: ${how}`);
  };
  if (!reader.vertical) {
    goBack(saved, 4, (arrived) => {
      if (!arrived) { done('place not reached'); return; }
      frameSettled().then(() => {
        if (!newest() || layout.queueDepth !== 0) return;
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
  emit('position-changed', { locator: reader.nav?.currentLocator ?? null });
}

export function submitPreferences(patch, opts = {}) {
  return queueLayoutChange(async () => {
    if (reader.nav) await reader.nav.submitPreferences(patch);
  }, opts);
}

export function readingLocator() {
  if (contActive()) {
    const place = reader.cont.currentPlace?.();
    if (!place) return null;
    const inChapter = reader.positions.filter((p) => p.href === place.href);
    const i = Math.min(inChapter.length - 1, Math.floor(place.progression * inChapter.length));
    return makeLocator({ href: place.href, progression: place.progression, position: inChapter[i]?.locations?.position });
  }
  const cur = reader.nav?.currentLocator;
  const frame = visibleFrame();
  if (!cur || !frame) return null;
  let progression = 0;
  try {
    const doc = frame.contentDocument;
    const el = doc.scrollingElement || doc.documentElement;
    if (navScroll() && !reader.vertical) {
      progression = el.scrollHeight ? Math.min(1, Math.max(0, el.scrollTop / el.scrollHeight)) : 0;
    } else {
      const overflow = el.scrollWidth - frame.contentWindow.innerWidth;
      progression = overflow > 0 ? Math.min(1, Math.max(0, Math.abs(el.scrollLeft) / overflow)) : 0;
    }
  } catch { /* a frame of another origin: progression stays 0 */ }
  // The first words on screen name the place exactly, whatever the layout does to offsets.
  let quote = null;
  try {
    quote = firstVisibleQuote(frame.contentWindow, navScroll() && !reader.vertical ? 'down' : 'sideways');
  } catch (e) { console.warn('first visible text', e); }
  return makeLocator({
    href: cur.href, type: cur.type, progression, position: cur.locations?.position, cssSelector: quote?.cssSelector, text: quote?.text,
  });
}

export async function stepFontSize(dir) {
  const nav = reader.nav;
  if (!nav) return;
  const size = nextFontSize(nav.settings?.fontSize, dir);
  await nav.submitPreferences({ fontSize: size });
  writeViewPrefs({ fontSize: size });
  trackEvent('font_change', { size });
  $('font-size-label').textContent = fontLabel(nav.settings?.fontSize ?? size);
}

function markActive(selector, attr, value) {
  for (const b of document.querySelectorAll(selector)) b.classList.toggle('active', b.dataset[attr] === value);
}

export function applyTheme(name) {
  const theme = themeOf(name);
  $('reader-container').style.background = THEMES[theme].area;
  markActive('.vs-opt[data-theme]', 'theme', theme);
  const root = document.documentElement;
  if (root.getAttribute('data-ui-theme') !== theme) {
    root.setAttribute('data-ui-theme', theme);
    setWindowTheme(theme === 'dark').catch((e) => console.warn('창 테마', e));
  }
}

export function setReadingDirection(dir) {
  reader.direction = dir === 'rtl' ? 'rtl' : 'ltr';
  document.documentElement.setAttribute('data-readdir', reader.direction);
  for (const [id, title] of Object.entries(PAGE_BUTTON_TITLES[reader.direction])) {
    const b = $(id);
    b.title = title;
    b.setAttribute('aria-label', title);
  }
}

export const isRtl = () => reader.direction === 'rtl';

export function currentColumnCount(continuous = contActive()) {
  return columnCount(window.innerWidth, wantsTwoColumns(layout.view, reader.fixed), continuous);
}

/** `continuous` false: counted as for a view no longer continuous (one being left is still active). */
export function updateColumns({ continuous = contActive() } = {}) {
  $('too-narrow').hidden = isWideEnough(window.innerWidth);
  const count = currentColumnCount(continuous);
  if (reader.nav && !continuous && count !== layout.lastColumnCount) {
    layout.lastColumnCount = count;
    submitPreferences({ columnCount: count });
  }
}

export function syncViewButtons() {
  let active;
  if (contActive() || (layout.view === 'scroll' && !reader.fixed && !reader.vertical)) active = 'scroll';
  else if (reader.nav?.settings?.columnCount === 1) active = '1col';
  else active = '2col';
  markActive('.vs-opt[data-view]', 'view', active);
}

export function watchColumnChange(frames = 40) {
  const start = reader.nav?.settings?.columnCount;
  let n = 0;
  const tick = () => {
    syncViewButtons();
    if (reader.nav?.settings?.columnCount !== start || ++n >= frames) return;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

export function spreadStart() {
  return spreadChoiceOf(reader.bookId ? localStorage.getItem(`spread-start:${reader.bookId}`) : null);
}

function setViewButtonsEnabled(rule) {
  for (const b of document.querySelectorAll('.vs-opt[data-view]')) {
    const title = rule(b.dataset.view);
    b.disabled = !!title;
    b.title = title || '';
  }
}

export function enableAllViewButtons() { setViewButtonsEnabled(() => ''); }

/** Decides vertical writing, fixed layout and the spread override; returns the navigator configuration. */
export function prepareNavigator(publication) {
  const md = publication.metadata;
  const set = cssSetFor(md.languages, md.readingProgression);
  reader.fixed = md.effectiveLayout === Layout.fixed;
  reader.vertical = (set === 'cjk-vertical' || set === 'mongolian-vertical') && !reader.fixed;
  setCssSetOverride(set, md.effectiveReadingProgression === 'rtl');
  setVerticalPagination(reader.vertical);

  if (reader.vertical) setViewButtonsEnabled(() => '세로쓰기 책은 보기 방식을 바꿀 수 없습니다.');
  else if (reader.fixed) setViewButtonsEnabled((v) => (v === 'scroll' ? '고정 레이아웃 책은 스크롤로 볼 수 없습니다.' : ''));
  else enableAllViewButtons();

  setSpreadShiftOverride(shiftFor(spreadStart(), md.readingProgression === 'rtl'));

  const count = columnCount(window.innerWidth, wantsTwoColumns(layout.view, reader.fixed), false);
  layout.lastColumnCount = count;
  const preferences = { ...navigatorPreferences(), columnCount: count, minimalLineLength: 10 };
  if (reader.vertical) preferences.scroll = true;
  const configuration = { preferences, defaults: {}, keyboardPeripherals: keyboardPeripherals() };
  if (reader.vertical) {
    configuration.injectables = {
      rules: [{
        resources: [/.*/],
        append: [{ id: 'vertical-fix', as: 'link', target: 'head', rel: 'stylesheet', blob: new Blob([VERTICAL_FIX_CSS], { type: 'text/css' }) }],
      }],
      allowedDomains: [],
    };
  }
  return configuration;
}

function enterScrollView() {
  if (continuous.enterContinuousScroll() === false && reader.nav) submitPreferences({ scroll: true });
}

export function afterNavigatorLoaded() {
  $('font-size-label').textContent = fontLabel(reader.nav?.settings?.fontSize ?? 1);
  updateColumns();
  watchColumnChange();
  $('spread-row').hidden = !reader.fixed;
  markActive('.vs-opt[data-spread-start]', 'spreadStart', spreadStart());
  if (layout.view === 'scroll' && !reader.vertical && !reader.fixed) enterScrollView();
}

function onViewButton(view) {
  trackEvent('view_change', { mode: view });
  layout.view = view;
  writeViewPrefs({ view });
  markActive('.vs-opt[data-view]', 'view', view);
  if (view === 'scroll') {
    enterScrollView();
    return;
  }
  queueLayoutChange(() => continuous.leaveContinuousScroll(), { relayout: false });
  submitPreferences({ scroll: false });
  layout.lastColumnCount = 0;
  updateColumns({ continuous: false });
}

function onSpreadStart(value) {
  if (value === spreadStart()) return;
  const key = `spread-start:${reader.bookId}`;
  if (value === 'auto') localStorage.removeItem(key);
  else safeSetItem(key, value);
  markActive('.vs-opt[data-spread-start]', 'spreadStart', value);
  const loc = reader.nav?.currentLocator;
  if (!reader.manifestUrl || !loc) return;
  reader.pendingLocator = loc;
  closePanels();
  requestAnimationFrame(() => setTimeout(() => {
    reopen(reader.manifestUrl, 'spread-start').catch((e) => {
      reader.pendingLocator = null;
      console.error('spread reopen', e);
      setStatus(failureText(e));
    });
  }, 0));
}

function initMoreMenu() {
  const toolbar = $('toolbar');
  const more = $('more-btn');
  const narrow = window.matchMedia(NARROW_QUERY);
  const setOpen = (open) => {
    toolbar.classList.toggle('more-open', open);
    more.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (!open && narrow.matches) $('view-panel').hidden = true;
  };
  more.addEventListener('click', () => {
    const open = !toolbar.classList.contains('more-open');
    if (open) {
      closePanels();
      setOpen(true);
      if (narrow.matches) $('view-panel').hidden = false;
    } else {
      setOpen(false);
    }
  });
  narrow.addEventListener('change', () => setOpen(false));
  for (const id of ['open-btn', 'toc-btn', 'scrap-btn', 'highlight-btn', 'tts-btn', 'search-btn']) {
    $(id).addEventListener('click', () => { if (toolbar.classList.contains('more-open')) setOpen(false); });
  }
  return setOpen;
}

export let setMoreOpen = () => {};

/** Start of the page: restore the stored settings and wire the settings panel. */
export function initLayout() {
  const prefs = readViewPrefs();
  layout.view = ['2col', '1col', 'scroll'].includes(prefs.view) ? prefs.view : '2col';
  applyTheme(prefs.theme);
  $('font-family-sel').value = typeof prefs.fontFamily === 'string' ? prefs.fontFamily : '';
  if ($('font-family-sel').value !== (prefs.fontFamily ?? '')) $('font-family-sel').value = '';
  $('line-height-sel').value = prefs.lineHeight !== undefined ? String(prefs.lineHeight) : '';
  markActive('.vs-opt[data-view]', 'view', layout.view);
  setReadingDirection('ltr');

  $('view-btn').addEventListener('click', () => {
    togglePanel('view-panel');
    $('view-btn').setAttribute('aria-expanded', $('view-panel').hidden ? 'false' : 'true');
  });
  $('view-panel').addEventListener('click', (ev) => {
    const opt = ev.target.closest('.vs-opt');
    if (!opt || opt.disabled) return;
    if (opt.dataset.view) onViewButton(opt.dataset.view);
    else if (opt.dataset.theme) {
      const theme = themeOf(opt.dataset.theme);
      submitPreferences(THEMES[theme].book);
      writeViewPrefs({ theme });
      applyTheme(theme);
    } else if (opt.dataset.spreadStart) onSpreadStart(opt.dataset.spreadStart);
  });
  $('font-family-sel').addEventListener('change', (ev) => {
    const v = ev.target.value;
    submitPreferences({ fontFamily: v || null });
    writeViewPrefs({ fontFamily: v || undefined });
  });
  $('line-height-sel').addEventListener('change', (ev) => {
    const v = ev.target.value;
    submitPreferences({ lineHeight: v ? Number(v) : null });
    writeViewPrefs({ lineHeight: v ? Number(v) : undefined });
  });
  $('font-dec-btn').addEventListener('click', () => queueLayoutChange(() => stepFontSize(-1)));
  $('font-inc-btn').addEventListener('click', () => queueLayoutChange(() => stepFontSize(1)));

  $('wipe-data-btn').hidden = !isApp;
  $('wipe-data-btn').addEventListener('click', onTrustedInput(async () => {
    const ok = await askConfirm('받아둔 책, 읽던 위치, 설정, 로그를 모두 지우고 앱을 닫습니다. 계속할까요?', '앱 데이터 모두 삭제');
    if (!ok) return;
    try {
      const removed = await wipeAppData();
      console.info('wiped:', (removed || []).join(', '));
      setStatus('완료');
    } catch (e) {
      console.error('wipe', e);
      setStatus('앱 데이터를 지우지 못했습니다. 문제가 계속되면 놀바런트에 문의해 주세요.');
    }
  }));

  setMoreOpen = initMoreMenu();

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    updateColumns();
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      watchColumnChange();
      if (contActive()) { reader.cont.relayout?.(); return; }
      syncViewButtons();
      emit('layout-settled');
    }, 400);
  });
}
