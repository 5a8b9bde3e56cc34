// Reader panels: at most one side panel is open, a press elsewhere (in the page or in a book frame) closes
// them, and the narrow toolbar's "more" menu; full screen (its keys in the page and in every book frame,
// and its button); the page's context menu. Book frames get the closer and the keys through the reader's
// frame events ("frame-loaded", "frame-services", "view-frame").
import { $ } from '../../core/dom.js';
import { on, emit } from '../../core/events.js';
import { toggleFullscreen, exitFullscreen, isFullscreen } from '../../services/commands.js';

export const PANELS = ['toc-panel', 'scrap-panel', 'highlight-panel', 'search-panel', 'view-panel', 'tts-panel'];
const KEEP_OPEN = [...PANELS, 'highlight-menu', 'toc-btn', 'scrap-btn', 'highlight-btn', 'view-btn', 'tts-btn',
  'search-box', 'more-btn', 'overflow-actions'];
const NARROW_QUERY = '(max-width: 1023px)';

/** The delete button of a panel list's item: the trash icon, "삭제" for assistive technology. */
export function trashButton() {
  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'icon-btn del';
  del.title = '삭제';
  del.setAttribute('aria-label', '삭제');
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'icon');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', '#icon-trash');
  svg.appendChild(use);
  del.appendChild(svg);
  return del;
}

export const isMac = (ua = navigator.userAgent) => ua.includes('Mac') && !ua.includes('iPhone') && !ua.includes('iPad');

// The highlight menu belongs to highlights; it is asked to close by "highlight-menu-close".
const highlightMenuShown = () => !$('highlight-menu').hidden;

/** Opens or collapses the narrow toolbar's "more" menu (a wide toolbar shows everything anyway). */
function setMoreOpen(open) {
  const toolbar = $('toolbar');
  toolbar.classList.toggle('more-open', open);
  $('more-btn').setAttribute('aria-expanded', open ? 'true' : 'false');
  if (!open && window.matchMedia(NARROW_QUERY).matches) $('view-panel').hidden = true;
}

export function closePanels(name) {
  for (const id of PANELS) if (id !== name) { const p = $(id); if (p) p.hidden = true; }
  if (name !== 'view-panel') $('view-btn')?.setAttribute('aria-expanded', 'false');
  if (name !== 'highlight-menu' && highlightMenuShown()) emit('highlight-menu-close');
  if (name !== 'more' && name !== 'view-panel') setMoreOpen(false);
}

export function togglePanel(id, onShow) {
  const panel = $(id);
  const wasHidden = panel.hidden;
  closePanels(id);
  panel.hidden = !wasHidden;
  if (wasHidden && onShow) onShow();
}

function insideKeepOpen(target) {
  for (const id of KEEP_OPEN) {
    const el = $(id);
    if (el && target instanceof Node && el.contains(target)) return true;
  }
  return false;
}

function focusIsField(win) {
  const el = win.document.activeElement;
  if (!el) return false;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable;
}

export function installFullscreenKeys(win) {
  if (!win || win.__vvFullscreenKeys) return;
  win.__vvFullscreenKeys = true;
  win.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') {
      if (ev.repeat || focusIsField(win) || highlightMenuShown()) return;
      if ($('pdf-annot-tools')?.classList.contains('annot-editing')) return;
      exitFullscreen().catch((e) => console.warn('전체 화면 끄기 실패', e));
      return;
    }
    const macCombo = isMac() && ev.ctrlKey && ev.metaKey && ev.code === 'KeyF';
    if (ev.key === 'F11' || macCombo) {
      ev.preventDefault();
      if (ev.repeat) return;
      toggleFullscreen().then(refreshFullscreenButton).catch((e) => console.warn('전체 화면 전환 실패', e));
    }
  }, true);
}

export function installOutsideCloser(win) {
  if (!win || win.__vvOutsideCloser) return;
  win.__vvOutsideCloser = true;
  win.addEventListener('pointerdown', () => closePanels(), true);
}

export function refreshFullscreenButton() {
  const btn = $('fullscreen-btn');
  isFullscreen().then((on) => {
    btn.setAttribute('aria-pressed', on ? 'true' : 'false');
    btn.classList.toggle('active', on);
  }).catch(() => {});
}

function wireMoreMenu() {
  const toolbar = $('toolbar');
  const more = $('more-btn');
  const narrow = window.matchMedia(NARROW_QUERY);
  more.addEventListener('click', () => {
    const open = !toolbar.classList.contains('more-open');
    if (open) {
      closePanels();
      setMoreOpen(true);
      if (narrow.matches) $('view-panel').hidden = false;
    } else {
      setMoreOpen(false);
    }
  });
  narrow.addEventListener('change', () => setMoreOpen(false));
  for (const id of ['open-btn', 'toc-btn', 'scrap-btn', 'highlight-btn', 'tts-btn', 'search-btn']) {
    $(id).addEventListener('click', () => { if (toolbar.classList.contains('more-open')) setMoreOpen(false); });
  }
}

/** Wires the panels, the "more" menu and full screen (once, at start); what other features use of them. */
export function startPanels() {
  for (const [btn, panel] of [['toc-close', 'toc-panel'], ['search-close', 'search-panel'], ['scrap-close', 'scrap-panel'],
    ['highlight-close', 'highlight-panel'], ['tts-close', 'tts-panel']]) {
    $(btn).addEventListener('click', () => { $(panel).hidden = true; });
  }
  document.addEventListener('pointerdown', (ev) => { if (!insideKeepOpen(ev.target)) closePanels(); });
  document.addEventListener('contextmenu', (ev) => {
    if (!(ev.target instanceof Element && ev.target.closest('input, textarea'))) ev.preventDefault();
  });
  installFullscreenKeys(window);
  wireMoreMenu();

  const ua = navigator.userAgent;
  $('fullscreen-row').hidden = /iPhone|iPad|Android/.test(ua);
  $('fullscreen-btn').title = isMac(ua) ? '전체 화면 (⌃⌘F 또는 fn+F11, Esc 로 나가기)' : '전체 화면 (F11, Esc 로 나가기)';
  $('fullscreen-btn').addEventListener('click', () => {
    toggleFullscreen().then(refreshFullscreenButton).catch((e) => console.warn('전체 화면 전환 실패', e));
  });
  window.addEventListener('resize', refreshFullscreenButton);
  refreshFullscreenButton();

  // A press inside a book frame closes the panels too; the full-screen keys work there as in the page.
  on('frame-loaded', ({ win }) => installOutsideCloser(win));
  on('frame-services', ({ win }) => { installFullscreenKeys(win); installOutsideCloser(win); });
  on('view-frame', ({ win }) => { installFullscreenKeys(win); installOutsideCloser(win); });

  return { closePanels, togglePanel, trashButton, setMoreOpen };
}
