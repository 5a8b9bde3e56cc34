// Reading preferences and layout: view mode, theme, fonts, columns, reading direction, vertical writing
// and spread start, from the settings panel and stored between runs. Changes reach the navigator through
// the core's layout-change queue; the continuous view comes and goes by request ("continuous-enter",
// "continuous-leave"), and a new spread start reloads the book in place ("reopen-requested").
import { Layout } from '@readium/shared';
import { $ } from '../../core/dom.js';
import { shownBook, setShownBook } from '../../core/book.js';
import { emit, on } from '../../core/events.js';
import {
  THEMES, themeOf, parseViewPrefs, mergeViewPrefs, preferencesFromPrefs, wantsTwoColumns, columnCount,
  isWideEnough, nextFontSize, fontLabel, PAGE_BUTTON_TITLES, shiftFor, spreadChoiceOf, keyboardPeripherals,
} from '../../core/rules.js';
import { cssSetFor, setCssSetOverride, setSpreadShiftOverride, setVerticalPagination } from '../../core/toolkit/index.js';
import { queueLayoutChange, submitPreferences, windowResizing, windowResized } from '../../core/layout-changes.js';
import { hasNavigator, navigatorSettings, navigatorLocator, submitToNavigator } from '../../core/navigator.js';
import { safeSetItem, setStatus } from '../../services/status.js';
import { setWindowTheme, askConfirm, wipeAppData, isApp } from '../../services/commands.js';
import { onTrustedInput } from '../../services/trusted.js';
import { trackEvent } from '../../services/usage-events/index.js';

const PREFS_KEY = 'view-prefs';

export const VERTICAL_FIX_CSS = ':root[style*="readium-noVerticalPagination-on"]{overflow-x:hidden!important;overflow-y:hidden!important}'
  + ':root[style*="readium-noVerticalPagination-on"] body{width:auto!important;max-width:none!important;overflow:visible!important}';

/** The view chosen ("2col", "1col", "scroll") and the column count last handed to the navigator. */
export const layout = {
  view: '2col',
  lastColumnCount: 0,
};

export function readViewPrefs() { return parseViewPrefs(localStorage.getItem(PREFS_KEY)); }
export function writeViewPrefs(patch) { safeSetItem(PREFS_KEY, JSON.stringify(mergeViewPrefs(readViewPrefs(), patch))); }
export const navigatorPreferences = () => preferencesFromPrefs(readViewPrefs());

const contActive = () => !!shownBook.continuous;

/** Whether the continuous view is chosen for the shown book (it may still be being built). */
export const continuousChosen = () => layout.view === 'scroll' && !shownBook.vertical && !shownBook.fixed;

export async function stepFontSize(dir) {
  if (!hasNavigator()) return;
  const size = nextFontSize(navigatorSettings()?.fontSize, dir);
  await submitToNavigator({ fontSize: size });
  writeViewPrefs({ fontSize: size });
  trackEvent('font_change', { size });
  $('font-size-label').textContent = fontLabel(navigatorSettings()?.fontSize ?? size);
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

/** The shown book's reading direction, with the page buttons' titles that follow it. */
export function setReadingDirection(dir) {
  setShownBook({ direction: dir === 'rtl' ? 'rtl' : 'ltr' });
  document.documentElement.setAttribute('data-readdir', shownBook.direction);
  for (const [id, title] of Object.entries(PAGE_BUTTON_TITLES[shownBook.direction])) {
    const b = $(id);
    b.title = title;
    b.setAttribute('aria-label', title);
  }
}

export function currentColumnCount(continuous = contActive()) {
  return columnCount(window.innerWidth, wantsTwoColumns(layout.view, shownBook.fixed), continuous);
}

/** `continuous` false: counted as for a view no longer continuous (one being left is still active). */
export function updateColumns({ continuous = contActive() } = {}) {
  $('too-narrow').hidden = isWideEnough(window.innerWidth);
  const count = currentColumnCount(continuous);
  if (hasNavigator() && !continuous && count !== layout.lastColumnCount) {
    layout.lastColumnCount = count;
    submitPreferences({ columnCount: count });
  }
}

export function syncViewButtons() {
  let active;
  if (contActive() || continuousChosen()) active = 'scroll';
  else if (navigatorSettings()?.columnCount === 1) active = '1col';
  else active = '2col';
  markActive('.vs-opt[data-view]', 'view', active);
}

export function watchColumnChange(frames = 40) {
  const start = navigatorSettings()?.columnCount;
  let n = 0;
  const tick = () => {
    syncViewButtons();
    if (navigatorSettings()?.columnCount !== start || ++n >= frames) return;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

export function spreadStart() {
  return spreadChoiceOf(shownBook.bookId ? localStorage.getItem(`spread-start:${shownBook.bookId}`) : null);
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
  const fixed = md.effectiveLayout === Layout.fixed;
  setShownBook({ fixed, vertical: (set === 'cjk-vertical' || set === 'mongolian-vertical') && !fixed });
  setCssSetOverride(set, md.effectiveReadingProgression === 'rtl');
  setVerticalPagination(shownBook.vertical);

  if (shownBook.vertical) setViewButtonsEnabled(() => '세로쓰기 책은 보기 방식을 바꿀 수 없습니다.');
  else if (shownBook.fixed) setViewButtonsEnabled((v) => (v === 'scroll' ? '고정 레이아웃 책은 스크롤로 볼 수 없습니다.' : ''));
  else enableAllViewButtons();

  setSpreadShiftOverride(shiftFor(spreadStart(), md.readingProgression === 'rtl'));

  const count = columnCount(window.innerWidth, wantsTwoColumns(layout.view, shownBook.fixed), false);
  layout.lastColumnCount = count;
  const preferences = { ...navigatorPreferences(), columnCount: count, minimalLineLength: 10 };
  if (shownBook.vertical) preferences.scroll = true;
  const configuration = { preferences, defaults: {}, keyboardPeripherals: keyboardPeripherals() };
  if (shownBook.vertical) {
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

export function afterNavigatorLoaded() {
  $('font-size-label').textContent = fontLabel(navigatorSettings()?.fontSize ?? 1);
  updateColumns();
  watchColumnChange();
  $('spread-row').hidden = !shownBook.fixed;
  markActive('.vs-opt[data-spread-start]', 'spreadStart', spreadStart());
  if (continuousChosen()) emit('continuous-enter');
}

function onViewButton(view) {
  trackEvent('view_change', { mode: view });
  layout.view = view;
  writeViewPrefs({ view });
  markActive('.vs-opt[data-view]', 'view', view);
  if (view === 'scroll') {
    emit('continuous-enter');
    return;
  }
  emit('continuous-leave');
  submitPreferences({ scroll: false });
  layout.lastColumnCount = 0;
  updateColumns({ continuous: false });
}

function onSpreadStart(value, closePanels) {
  if (value === spreadStart()) return;
  const key = `spread-start:${shownBook.bookId}`;
  if (value === 'auto') localStorage.removeItem(key);
  else safeSetItem(key, value);
  markActive('.vs-opt[data-spread-start]', 'spreadStart', value);
  const locator = navigatorLocator();
  if (!shownBook.manifestUrl || !locator) return;
  closePanels();
  // The navigator lays the spreads out when it is built: the book is loaded again at this place.
  emit('reopen-requested', { locator });
}

/**
 * Restores the stored settings and wires the settings panel (once, at start). Returns what opening a book
 * and the other features use of the layout.
 */
export function startLayout({ panels }) {
  const prefs = readViewPrefs();
  layout.view = ['2col', '1col', 'scroll'].includes(prefs.view) ? prefs.view : '2col';
  applyTheme(prefs.theme);
  $('font-family-sel').value = typeof prefs.fontFamily === 'string' ? prefs.fontFamily : '';
  if ($('font-family-sel').value !== (prefs.fontFamily ?? '')) $('font-family-sel').value = '';
  $('line-height-sel').value = prefs.lineHeight !== undefined ? String(prefs.lineHeight) : '';
  markActive('.vs-opt[data-view]', 'view', layout.view);
  setReadingDirection('ltr');

  $('view-btn').addEventListener('click', () => {
    panels.togglePanel('view-panel');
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
    } else if (opt.dataset.spreadStart) onSpreadStart(opt.dataset.spreadStart, panels.closePanels);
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

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    windowResizing();
    updateColumns();
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      watchColumnChange();
      windowResized();
    }, 400);
  });
  // The view buttons follow the navigator's settings once a run of layout changes is over.
  on('layout-drained', () => watchColumnChange());
  on('layout-settled', () => syncViewButtons());

  return {
    prepareNavigator, afterNavigatorLoaded, setReadingDirection, applyTheme, readViewPrefs, enableAllViewButtons,
    syncViewButtons, updateColumns, continuousChosen,
  };
}
