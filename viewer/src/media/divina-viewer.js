// The image-sequence viewer: one image at a time, fitted to the reading area and zoomed by the zoom
// controller, turned by taps, swipes and the page controls, with the shown index kept per book.
import { clampIndex, imageKey, parseImageIndex } from './places.js';
import { safeSetItem } from '../services/status.js';
import { tapDirection } from '../core/rules.js';
import { attachSwipe, logTurn } from '../core/turns.js';
import { createZoom } from './zoom.js';
import { bookSignal, timeout } from '../core/events.js';
import { trackEvent } from '../services/usage-events/index.js';

const RESIZE_SETTLE_MS = 300;

/** options: container, baseUrl, manifest, bookId, rtl(), setPage. Returns {hooks, cleanup}. */
export function createDivinaViewer({ container, baseUrl, manifest, bookId, rtl, setPage }) {
  const signal = bookSignal();
  const urls = (Array.isArray(manifest?.readingOrder) ? manifest.readingOrder : [])
    .map((item) => new URL(String(item?.href ?? ''), baseUrl).href);
  const key = imageKey(bookId);

  const wrap = document.createElement('div');
  wrap.className = 'divina-viewer';
  const img = document.createElement('img');
  img.alt = '';
  wrap.append(img);
  container.append(wrap);

  let natural = null;
  let current = 0;

  const zoom = createZoom({
    wrap,
    bookId,
    content: () => natural,
    apply(scale) {
      if (!natural) return;
      const fit = Math.min(wrap.clientWidth / natural.w, wrap.clientHeight / natural.h);
      img.style.width = `${natural.w * fit * scale}px`;
    },
  });

  img.addEventListener('load', async () => {
    natural = img.naturalWidth > 0 && img.naturalHeight > 0 ? { w: img.naturalWidth, h: img.naturalHeight } : null;
    await zoom.refresh();
    wrap.scrollTo(0, 0);
  }, { signal });
  img.addEventListener('error', () => console.warn('image failed to load:', img.src), { signal });

  let resizeTimer = 0;
  const onResize = () => {
    clearTimeout(resizeTimer);
    resizeTimer = timeout(() => zoom.refresh(), RESIZE_SETTLE_MS, signal);
  };
  window.addEventListener('resize', onResize, { signal });

  function show(k) {
    current = clampIndex(k, urls.length);
    img.src = urls[current];
    if (current + 1 < urls.length) new Image().src = urls[current + 1];
    setPage(current + 1, urls.length);
    safeSetItem(key, String(current));
  }

  /** Moves by d images; false (and nothing new shown) past either end. */
  function step(d) {
    const k = current + d;
    if (k < 0 || k >= urls.length) return false;
    show(k);
    return true;
  }

  function turnBy(d, method) {
    trackEvent('page_turn', { method, dir: d });
    logTurn(d > 0 ? 'next' : 'prev', step(d));
  }

  wrap.addEventListener('click', (ev) => {
    const r = wrap.getBoundingClientRect();
    const d = tapDirection(ev.clientX - r.left, r.width, rtl());
    if (d !== 0) turnBy(d, 'tap');
  }, { signal });

  attachSwipe(wrap, (d) => {
    if (!zoom.blocksSwipe()) turnBy(d, 'swipe');
  }, rtl());

  zoom.current();
  if (urls.length) show(parseImageIndex(localStorage.getItem(key)));

  return {
    hooks: {
      next: () => step(1),
      prev: () => step(-1),
      goto: (n) => show(Number(n) - 1),
      first: () => show(0),
      last: () => show(urls.length - 1),
    },
    cleanup() {
      window.removeEventListener('resize', onResize);
      clearTimeout(resizeTimer);
      zoom.cleanup();
      wrap.remove();
    },
  };
}
