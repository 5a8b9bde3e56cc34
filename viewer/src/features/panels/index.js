// Reader panels (one open at a time, closed by a press elsewhere), full screen, and the handler sets
// every book frame receives, including the treatment of image-only pages.
import { $, reader } from '../../core/book.js';
import { toggleFullscreen, exitFullscreen, isFullscreen } from '../../services/commands.js';
import { highlights } from '../../reader/seams.js';
import { emit } from '../../core/events.js';

export const PANELS = ['toc-panel', 'scrap-panel', 'highlight-panel', 'search-panel', 'view-panel', 'tts-panel'];
const KEEP_OPEN = [...PANELS, 'highlight-menu', 'toc-btn', 'scrap-btn', 'highlight-btn', 'view-btn', 'tts-btn',
  'search-box', 'more-btn', 'overflow-actions'];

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

let collapseMore = () => {};
export function connectPanels({ setMoreOpen }) { collapseMore = setMoreOpen; }

export function closePanels(name) {
  for (const id of PANELS) if (id !== name) { const p = $(id); if (p) p.hidden = true; }
  if (name !== 'view-panel') $('view-btn')?.setAttribute('aria-expanded', 'false');
  if (name !== 'highlight-menu' && highlights.menuShown()) highlights.closeHighlightMenu();
  if (name !== 'more' && name !== 'view-panel') collapseMore(false);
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
      if (ev.repeat || focusIsField(win) || highlights.menuShown()) return;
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

export function isImagePage(doc) {
  if (reader.fixed || !doc?.body) return false;
  if (doc.body.textContent.trim()) return false;
  return doc.body.querySelectorAll('img, svg, video').length === 1;
}

function addStyle(doc, text) {
  const style = doc.createElement('style');
  style.textContent = text;
  (doc.head || doc.documentElement).appendChild(style);
}

export function compactImagePage(doc) {
  if (!isImagePage(doc)) return;
  addStyle(doc, 'body * { margin-top: 0 !important; margin-bottom: 0 !important; padding-top: 0 !important; padding-bottom: 0 !important; } '
    + 'img, svg, video { display: block; margin-left: auto !important; margin-right: auto !important; }');
}

/** Skipped rows and columns of white border around a picture, or null when it is not worth trimming. */
export function whiteBorders(data, w, h) {
  const white = (i) => data[i] > 232 && data[i + 1] > 232 && data[i + 2] > 232;
  const rowBlank = (y) => { let n = 0; for (let x = 0; x < w; x++) if (white((y * w + x) * 4)) n++; return n >= 0.98 * w; };
  const colBlank = (x) => { let n = 0; for (let y = 0; y < h; y++) if (white((y * w + x) * 4)) n++; return n >= 0.98 * h; };
  let top = 0; let bottom = h - 1; let left = 0; let right = w - 1;
  while (top < bottom && rowBlank(top)) top++;
  while (bottom > top && rowBlank(bottom)) bottom--;
  while (left < right && colBlank(left)) left++;
  while (right > left && colBlank(right)) right--;
  const skipped = { top, bottom: h - 1 - bottom, left, right: w - 1 - right };
  if (!skipped.top && !skipped.bottom && !skipped.left && !skipped.right) return null;
  if (bottom - top < 0.1 * h || right - left < 0.1 * w) return null;
  return skipped;
}

export async function trimImagePage(doc) {
  if (!isImagePage(doc)) return;
  try {
    const img = doc.body.querySelector('img');
    const pic = img || doc.body.querySelector('svg image');
    if (!pic) return;
    const src = img ? (img.currentSrc || img.getAttribute('src')) : (pic.getAttribute('href') || pic.getAttribute('xlink:href'));
    if (!src) return;
    addStyle(doc, ':root[style*="--USER__backgroundColor"] body { background: transparent !important; }'
      + ':root[style*="--USER__backgroundColor"] [data-trim] { clip-path: var(--trim); }');
    const res = await fetch(new URL(src, doc.baseURI));
    const bitmap = await createImageBitmap(await res.blob());
    const w = 160;
    const h = Math.max(1, Math.round((160 * bitmap.height) / bitmap.width));
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0, w, h);
    const skipped = whiteBorders(ctx.getImageData(0, 0, w, h).data, w, h);
    if (!skipped) return;
    const pct = (n, of) => `${((n / of) * 100).toFixed(2)}%`;
    pic.style.setProperty('--trim', `inset(${pct(skipped.top, h)} ${pct(skipped.right, w)} ${pct(skipped.bottom, h)} ${pct(skipped.left, w)})`);
    pic.setAttribute('data-trim', '');
  } catch (e) {
    console.warn('그림 쪽 여백 재기 실패', e);
  }
}

/** Handlers of every navigator frame; each set is installed once per frame window. */
export function installFrameServices() {
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    const win = f.contentWindow;
    if (!win) continue;
    installFullscreenKeys(win);
    installOutsideCloser(win);
    emit('frame-services', { win });
  }
}

export function initPanels() {
  for (const [btn, panel] of [['toc-close', 'toc-panel'], ['search-close', 'search-panel'], ['scrap-close', 'scrap-panel'],
    ['highlight-close', 'highlight-panel'], ['tts-close', 'tts-panel']]) {
    $(btn).addEventListener('click', () => { $(panel).hidden = true; });
  }
  document.addEventListener('pointerdown', (ev) => { if (!insideKeepOpen(ev.target)) closePanels(); });
  document.addEventListener('contextmenu', (ev) => {
    if (!(ev.target instanceof Element && ev.target.closest('input, textarea'))) ev.preventDefault();
  });
  installFullscreenKeys(window);

  const ua = navigator.userAgent;
  $('fullscreen-row').hidden = /iPhone|iPad|Android/.test(ua);
  $('fullscreen-btn').title = isMac(ua) ? '전체 화면 (⌃⌘F 또는 fn+F11, Esc 로 나가기)' : '전체 화면 (F11, Esc 로 나가기)';
  $('fullscreen-btn').addEventListener('click', () => {
    toggleFullscreen().then(refreshFullscreenButton).catch((e) => console.warn('전체 화면 전환 실패', e));
  });
  window.addEventListener('resize', refreshFullscreenButton);
  refreshFullscreenButton();
}
