// The zoom controller of image-sequence books: buttons, the typed percentage, Ctrl+wheel and keys,
// pinch and double tap, with the mode stored per book.
import { $ } from '../core/dom.js';
import {
  zoomScale, zoomStepUp, zoomStepDown, parseZoomMode, parseTypedZoom, pinchEndScale, clampZoom,
} from '../core/rules.js';
import { safeSetItem } from '../services/status.js';

/**
 * wrap: the scrolling element holding the image; content(): the image's natural {w, h} or nothing;
 * apply(scale, instant): sizes the image (may be awaited).
 */
export function createZoom({ wrap, bookId, content, apply }) {
  const key = `zoom:${bookId}`;
  let mode = parseZoomMode(localStorage.getItem(key));
  let pinch = null;
  let pinchEndedAt = -Infinity;
  let lastClick = null;
  const removers = [];
  const on = (target, type, fn, opts) => {
    target.addEventListener(type, fn, opts);
    removers.push(() => target.removeEventListener(type, fn, opts));
  };

  function scale() {
    const size = content();
    if (!size) return 1;
    return zoomScale(mode, wrap.clientWidth, wrap.clientHeight, size.w, size.h);
  }

  function current() {
    const s = scale();
    const input = $('zoom-input');
    if (input && document.activeElement !== input) input.value = String(Math.round(s * 100));
    if ($('zoom-dec-btn')) $('zoom-dec-btn').disabled = s <= 0.505;
    if ($('zoom-inc-btn')) $('zoom-inc-btn').disabled = s >= 3.995;
    $('zoom-width-btn')?.setAttribute('aria-pressed', mode === 'width' ? 'true' : 'false');
    return s;
  }

  async function refresh(instant = false) {
    const fx = wrap.scrollWidth ? (wrap.scrollLeft + wrap.clientWidth / 2) / wrap.scrollWidth : 0.5;
    const fy = wrap.scrollHeight ? (wrap.scrollTop + wrap.clientHeight / 2) / wrap.scrollHeight : 0.5;
    await apply(current(), instant);
    wrap.scrollLeft = fx * wrap.scrollWidth - wrap.clientWidth / 2;
    wrap.scrollTop = fy * wrap.scrollHeight - wrap.clientHeight / 2;
  }

  function setMode(next, { store = true, instant = false } = {}) {
    mode = next;
    if (store) safeSetItem(key, String(mode));
    return refresh(instant);
  }

  const stepUp = () => setMode(zoomStepUp(scale()));
  const stepDown = () => setMode(zoomStepDown(scale()));

  on($('zoom-inc-btn'), 'click', stepUp);
  on($('zoom-dec-btn'), 'click', stepDown);
  on($('zoom-width-btn'), 'click', () => setMode(mode === 'width' ? 'page' : 'width'));

  const input = $('zoom-input');
  const showCurrent = () => { input.value = String(Math.round(scale() * 100)); };
  const applyTyped = () => {
    const v = parseTypedZoom(input.value);
    if (v === null) showCurrent();
    else setMode(v);
  };
  on(input, 'focus', () => input.select());
  on(input, 'keydown', (ev) => {
    if (ev.key === 'Enter') { ev.preventDefault(); applyTyped(); input.blur(); }
    else if (ev.key === 'Escape') { ev.preventDefault(); showCurrent(); input.blur(); }
  });
  on(input, 'blur', () => {
    const v = parseTypedZoom(input.value);
    if (v === null || Math.abs(v - scale()) >= 0.005) applyTyped();
    // A typed value beyond the bounds (or one applied on Enter) shows as the scale it became.
    if (document.activeElement !== input) showCurrent();
  });

  on(wrap, 'wheel', (ev) => {
    if (!ev.ctrlKey) return;
    ev.preventDefault();
    if (ev.deltaY < 0) stepUp(); else stepDown();
  }, { passive: false });

  on(document, 'keydown', (ev) => {
    if (!(ev.ctrlKey || ev.metaKey)) return;
    const el = document.activeElement;
    if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable)) return;
    const action = { '=': stepUp, '+': stepUp, '-': stepDown, 0: () => setMode('page') }[ev.key];
    if (!action) return;
    ev.preventDefault();
    action();
  });

  const distance = (t) => Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY);
  on(wrap, 'touchstart', (ev) => {
    if (ev.touches.length === 2) pinch = { d: distance(ev.touches), s: scale() };
  }, { passive: true });
  on(wrap, 'touchmove', (ev) => {
    if (!pinch || ev.touches.length !== 2) return;
    ev.preventDefault();
    setMode(clampZoom(pinch.s * (distance(ev.touches) / (pinch.d || 1))), { store: false, instant: true });
  }, { passive: false });
  const endPinch = (ev) => {
    if (!pinch || ev.touches.length >= 2) return;
    pinch = null;
    pinchEndedAt = performance.now();
    if (typeof mode === 'number') setMode(pinchEndScale(mode));
  };
  on(wrap, 'touchend', endPinch);
  on(wrap, 'touchcancel', endPinch);

  on(wrap, 'click', (ev) => {
    const now = performance.now();
    const r = wrap.getBoundingClientRect();
    const x = ev.clientX - r.left;
    const prev = lastClick;
    lastClick = { t: now, x: ev.clientX, y: ev.clientY };
    if (!prev || now - prev.t >= 350 || Math.hypot(ev.clientX - prev.x, ev.clientY - prev.y) >= 30) return;
    if (!(x > r.width * 0.25 && x < r.width * 0.75)) return;
    lastClick = null;
    setMode(Math.abs(scale() - 1) > 0.005 ? 'page' : 2);
  });

  return {
    current,
    refresh,
    blocksSwipe: (t = performance.now()) => scale() > 1.005 || t - pinchEndedAt < 400,
    cleanup: () => { for (const off of removers.splice(0)) off(); },
  };
}
