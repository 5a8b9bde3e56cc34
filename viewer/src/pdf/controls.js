// The toolbar's PDF controls while a PDF is shown: view and theme options of the settings panel and
// the zoom box. Every listener takes the viewer's signal.
import { ScrollMode, SpreadMode } from './pdfjs.js';
import { parseZoomInput, parseViewPrefs, zoomToStore, PREFS_KEY } from './rules.js';
import { safeSetItem } from '../services/status.js';
import { setWindowTheme } from '../services/commands.js';

const $ = (id) => document.getElementById(id);
export const ZOOM_TITLE = '배율 입력 (25~500, 100 = 실제 크기)';

export function readViewPrefs(storage = globalThis.localStorage) {
  try { return parseViewPrefs(storage.getItem(PREFS_KEY)); } catch { return {}; }
}

export function writeViewPrefs(fields, storage = globalThis.localStorage) {
  return safeSetItem(PREFS_KEY, JSON.stringify({ ...readViewPrefs(storage), ...fields }), storage);
}

function markActive(selector, attr, value) {
  for (const b of document.querySelectorAll(selector)) b.classList.toggle('active', b.getAttribute(attr) === value);
}

export function applyView(pdfViewer, host, view) {
  const scroll = view === 'scroll';
  pdfViewer.scrollMode = scroll ? ScrollMode.VERTICAL : ScrollMode.PAGE;
  host.classList.toggle('pdf-scroll', scroll);
  markActive('.vs-opt[data-pdf-view]', 'data-pdf-view', scroll ? 'scroll' : 'page');
}

export function applyTheme(host, theme) {
  const dark = theme === 'dark';
  host.classList.toggle('pdf-dark', dark);
  markActive('.vs-opt[data-pdf-theme]', 'data-pdf-theme', dark ? 'dark' : 'light');
  document.documentElement.setAttribute('data-ui-theme', dark ? 'dark' : 'light');
  Promise.resolve().then(() => setWindowTheme(dark)).catch((e) => console.warn('창 테마', e));
}

/** View and theme buttons; the stored theme applies at once, the stored view at "pagesinit". */
export function wireViewButtons({ pdfViewer, host, signal }) {
  const onClick = (ev) => {
    const btn = ev.target instanceof Element ? ev.target.closest('.vs-opt[data-pdf-view], .vs-opt[data-pdf-theme]') : null;
    if (!btn) return;
    if (btn.hasAttribute('data-pdf-view')) {
      const view = btn.getAttribute('data-pdf-view') === 'scroll' ? 'scroll' : 'page';
      applyView(pdfViewer, host, view);
      writeViewPrefs({ view });
    } else {
      const theme = btn.getAttribute('data-pdf-theme') === 'dark' ? 'dark' : 'light';
      applyTheme(host, theme);
      writeViewPrefs({ theme });
    }
  };
  $('view-panel')?.addEventListener('click', onClick, { signal });
  applyTheme(host, readViewPrefs().theme === 'dark' ? 'dark' : 'light');
}

/** The zoom box: shows the scale, steps it, fits width or page, and takes a typed percentage. */
export function wireZoom({ pdfViewer, eventBus, signal, isReady }) {
  const input = $('zoom-input');
  const widthBtn = $('zoom-width-btn');
  const formerTitle = input?.title ?? '';
  if (input) input.title = ZOOM_TITLE;
  const display = () => {
    if (input && document.activeElement !== input) input.value = String(Math.round(pdfViewer.currentScale * 100));
    widthBtn?.setAttribute('aria-pressed', pdfViewer.currentScaleValue === 'page-width' ? 'true' : 'false');
    if ($('zoom-dec-btn')) $('zoom-dec-btn').disabled = false;
    if ($('zoom-inc-btn')) $('zoom-inc-btn').disabled = false;
  };
  eventBus.on('scalechanging', (ev) => {
    display();
    if (isReady()) writeViewPrefs({ zoom: zoomToStore(ev.presetValue, ev.scale) });
  }, { signal });
  $('zoom-dec-btn')?.addEventListener('click', () => pdfViewer.decreaseScale(), { signal });
  $('zoom-inc-btn')?.addEventListener('click', () => pdfViewer.increaseScale(), { signal });
  widthBtn?.addEventListener('click', () => {
    pdfViewer.currentScaleValue = pdfViewer.currentScaleValue === 'page-width' ? 'page-fit' : 'page-width';
  }, { signal });
  input?.addEventListener('change', () => {
    const scale = parseZoomInput(input.value);
    if (scale === null) display();
    else pdfViewer.currentScale = scale;
  }, { signal });
  input?.addEventListener('blur', () => display(), { signal });
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (signal.aborted) return;
      const v = pdfViewer.currentScaleValue;
      if (v === 'page-fit' || v === 'page-width') pdfViewer.currentScaleValue = v;
      display();
    }, 300);
  }, { signal });
  signal.addEventListener('abort', () => {
    clearTimeout(resizeTimer);
    if (input) input.title = formerTitle;
  }, { once: true });
  return display;
}
