// The continuous view: the whole book as one vertical strip, each chapter in a frame as tall as its text.
// Heights are measured once per layout in up to four hidden frames; only the chapters in view and one on
// either side hold a frame, the others are empty blocks of their height.
import { keyAction } from '../../core/rules.js';
import { readChapter, chapterUrl, pathMatchesHref, sameChapter, refusalMarkup } from '../../core/text/index.js';
import {
  loadWindow, clampScroll, maxScroll, scrollPosition, scrollForPlace, scrollForPage, scrollAfterResize, offsetsOf,
} from './geometry.js';
import { loadFrame, waitForFrameAssets, showInFrame } from '../../core/chapter-frames.js';
import { chapterBlob, liveStyles, frameStyles } from './frames.js';
import { installDragScroll } from './drag.js';
import { createChapterTexts } from './texts.js';

const MEASURE_FRAMES = 4;
const FRAGMENT_DELAY_MS = 600;
const READ_AHEAD = 6;

function chapterFrame() {
  const frame = document.createElement('iframe');
  frame.setAttribute('scrolling', 'no');
  // Same origin, so the page can reach the chapter's window; the book's own scripts do not run.
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.tabIndex = -1;
  Object.assign(frame.style, { display: 'block', width: '100%', border: '0' });
  return frame;
}

/**
 * Builds the view in `container` and measures every chapter; resolves with the view once it shows.
 * Options: `hrefs` (the chapter list), `styleDoc()` (the navigator's shown document, for its style sheets),
 * `decorate(win, href)` (after a chapter frame is ready, and on `redecorate`), `onPosition(position)`, and
 * `start` ({href, progression}: the place the view opens at, measured first) and `signal` (the book's: it
 * ends the reading of chapters).
 */
export async function createContinuousScroll({ container, hrefs, styleDoc, decorate, onPosition, start, signal }) {
  const heights = hrefs.map(() => 0);
  const texts = createChapterTexts((i) => readChapter(hrefs[i], signal).catch((e) => (e?.refused ? refusalMarkup(e.refused) : null)));
  const loaded = new Map();
  const st = { measuring: false, measure: 0, destroyed: false, raf: 0, shown: false };

  const root = document.createElement('div');
  root.className = 'cont-scroll';
  root.style.visibility = 'hidden';
  const items = hrefs.map((_, i) => {
    const item = document.createElement('div');
    item.className = 'cont-item';
    item.dataset.i = String(i);
    item.style.height = '0px';
    return item;
  });
  root.append(...items);
  container.appendChild(root);

  const viewHeight = () => Math.max(1, root.clientHeight);

  function indexOfHref(href) {
    const bare = String(href ?? '').split('#')[0];
    const i = hrefs.indexOf(bare);
    return i >= 0 ? i : hrefs.findIndex((h) => sameChapter(h, bare));
  }

  function position() {
    const p = scrollPosition(heights, root.scrollTop, viewHeight());
    return { page: p.page, total: p.total, href: p.index >= 0 ? hrefs[p.index] : '', progression: p.progression, settled: !st.measuring };
  }
  const report = () => { if (!st.destroyed) onPosition?.(position()); };

  /**
   * A chapter's text, kept while the view's texts fit their bound (null when it cannot be read; for a
   * chapter over the page's bounds, a page that says why it is not shown).
   */
  const chapterText = (i) => texts.text(i);

  // Measuring lays chapters out faster than one request at a time brings their texts: read ahead, while
  // what is read fits the bound (beyond it, measuring reads each chapter as it comes to it).
  async function readAhead() {
    let next = 0;
    const reader = async () => {
      while (next < hrefs.length && !st.destroyed && !texts.full()) await chapterText(next++);
    };
    await Promise.all(Array.from({ length: Math.min(READ_AHEAD, hrefs.length) }, reader));
  }

  /** The blob address of a chapter's document, or null when it has none. */
  const documentUrl = async (i) => chapterBlob(await chapterText(i), chapterUrl(hrefs[i]), styleDoc?.());

  function setHeight(i, h) {
    heights[i] = h;
    items[i].style.height = `${h}px`;
    const frame = items[i].querySelector('iframe');
    if (frame) frame.style.height = `${h}px`;
  }

  function resizeChapter(i, h) {
    if (st.destroyed || heights[i] === h) return;
    const top = scrollAfterResize(heights, i, heights[i], h, root.scrollTop);
    setHeight(i, h);
    if (top !== root.scrollTop) root.scrollTop = top;
    report();
  }

  /**
   * Measures every chapter, those of `first` before the others; `onFirst` runs once they are measured.
   * Once the view shows, a chapter measured above the view moves the view with it, so the text in view
   * stays where it is. True when this measurement finished as the newest.
   */
  async function measureAll(first = [], onFirst = () => {}) {
    const mine = ++st.measure;
    const current = () => !st.destroyed && mine === st.measure;
    st.measuring = true;
    report();
    const order = [...new Set([...first, ...hrefs.keys()])];
    const waiting = new Set(first);
    const done = (i) => { if (waiting.delete(i) && !waiting.size) onFirst(); };
    if (!waiting.size) onFirst();
    let next = 0;
    const frames = [];
    const worker = async () => {
      const frame = chapterFrame();
      Object.assign(frame.style, {
        position: 'absolute', left: '-10000px', top: '0', width: `${root.clientWidth}px`, height: `${viewHeight()}px`,
      });
      frame.setAttribute('aria-hidden', 'true');
      document.body.appendChild(frame);
      frames.push(frame);
      while (next < order.length && current()) {
        const i = order[next++];
        const text = await chapterText(i);
        if (typeof text === 'string' && current()) {
          // Chapters sharing a head only swap their bodies into the measuring frame.
          await showInFrame(frame, text, chapterUrl(hrefs[i]), liveStyles(styleDoc?.()), frameStyles());
          const win = frame.contentWindow;
          if (win?.document?.documentElement && current()) {
            await waitForFrameAssets(win);
            if (!current()) return;
            const h = Math.max(1, win.document.documentElement.scrollHeight);
            if (st.shown) resizeChapter(i, h); else setHeight(i, h);
          }
        }
        done(i);
      }
    };
    try {
      await Promise.all(Array.from({ length: Math.min(MEASURE_FRAMES, hrefs.length) }, worker));
    } finally {
      for (const f of frames) f.remove();
    }
    if (!current()) return false;
    st.measuring = false;
    report();
    return true;
  }

  /** The chapter of `href` and the one after it: what a view opened there shows first. */
  function around(href) {
    const i = indexOfHref(href);
    return i < 0 ? [] : [i, i + 1].filter((k) => k < hrefs.length);
  }

  function unloadChapter(i) {
    const entry = loaded.get(i);
    if (!entry) return;
    loaded.delete(i);
    entry.observer?.disconnect();
    items[i].replaceChildren();
  }

  function scrollTo(y) {
    root.scrollTop = clampScroll(y, heights, viewHeight());
    update();
  }

  const view = {
    destroy,
    relayout,
    redecorate,
    goToLocator,
    goToPage: (n) => scrollTo(scrollForPage(n, position().total, viewHeight())),
    step: (n) => scrollTo(root.scrollTop + n * viewHeight()),
    first: () => scrollTo(0),
    last: () => scrollTo(maxScroll(heights, viewHeight())),
    currentLocator() {
      if (!hrefs.length) return null;
      const p = position();
      return p.href ? { href: p.href, progression: p.progression } : null;
    },
    page: () => position().page,
    total: () => position().total,
  };

  function bringToTop(i, id) {
    const win = items[i].querySelector('iframe')?.contentWindow;
    const el = win?.document?.getElementById(id);
    if (!el) return;
    scrollTo(offsetsOf(heights)[i] + el.getBoundingClientRect().top + (win.scrollY || 0));
  }

  function followLink(ev, i, win) {
    const a = ev.target instanceof win.Element ? ev.target.closest('a[href]') : null;
    if (!a) return;
    ev.preventDefault();
    const href = a.getAttribute('href');
    if (/^[a-z][a-z0-9+.-]*:/i.test(href) && !/^blob:/i.test(href)) return;
    let url;
    try { url = new URL(href, win.document.baseURI); } catch { return; }
    const fragment = decodeURIComponent(url.hash.slice(1));
    const target = hrefs.find((h) => pathMatchesHref(url.pathname, h.split('#')[0]));
    if (target !== undefined) goToLocator(target, 0, fragment || undefined);
    else if (fragment) bringToTop(i, fragment);
  }

  function installFrameHandlers(win, i) {
    const doc = win.document;
    installDragScroll(doc, (dy) => scrollTo(root.scrollTop + dy));
    doc.addEventListener('selectstart', (ev) => ev.preventDefault(), true);
    win.addEventListener('keydown', (ev) => {
      const action = keyAction(ev.key, false);
      if (!action) return;
      ev.preventDefault();
      if (action === 'page-first') view.first();
      else if (action === 'page-last') view.last();
      else view.step(action === 'page-next' ? 1 : -1);
    });
    doc.addEventListener('click', (ev) => followLink(ev, i, win));
  }

  async function loadChapter(i) {
    if (st.destroyed || loaded.has(i)) return;
    const entry = { observer: null };
    loaded.set(i, entry);
    const wanted = () => !st.destroyed && loaded.get(i) === entry;
    const url = await documentUrl(i);
    if (!url) return;
    if (!wanted()) { URL.revokeObjectURL(url); return; }
    const frame = chapterFrame();
    frame.style.height = `${heights[i] || viewHeight()}px`;
    items[i].replaceChildren(frame);
    const win = await loadFrame(frame, url);
    URL.revokeObjectURL(url);
    if (!win?.document?.documentElement || !wanted()) return;
    installFrameHandlers(win, i);
    const fit = () => { if (wanted()) resizeChapter(i, Math.max(1, win.document.documentElement.scrollHeight)); };
    entry.observer = new win.ResizeObserver(fit);
    entry.observer.observe(win.document.documentElement);
    await waitForFrameAssets(win);
    if (!wanted()) return;
    fit();
    decorate?.(win, hrefs[i]);
  }

  function update() {
    if (st.destroyed) return;
    const want = new Set(loadWindow(heights, root.scrollTop, viewHeight()));
    for (const i of [...loaded.keys()]) if (!want.has(i)) unloadChapter(i);
    for (const i of want) loadChapter(i);
    report();
  }

  function onScroll() {
    if (st.raf) return;
    st.raf = requestAnimationFrame(() => { st.raf = 0; update(); });
  }

  function goToLocator(href, progression, fragment) {
    const i = indexOfHref(href);
    if (i < 0) return;
    scrollTo(scrollForPlace(heights, i, progression));
    if (!fragment) return;
    loadChapter(i);
    setTimeout(() => { if (!st.destroyed) bringToTop(i, fragment); }, FRAGMENT_DELAY_MS);
  }

  async function relayout() {
    const here = view.currentLocator();
    if (!await measureAll(here ? around(here.href) : [])) return;
    const i = here ? indexOfHref(here.href) : -1;
    if (i >= 0) root.scrollTop = clampScroll(scrollForPlace(heights, i, here.progression), heights, viewHeight());
    for (const i of [...loaded.keys()]) unloadChapter(i);
    update();
  }

  function redecorate() {
    for (const [i] of loaded) {
      const win = items[i].querySelector('iframe')?.contentWindow;
      if (win?.document?.body) decorate?.(win, hrefs[i]);
    }
  }

  function destroy() {
    st.destroyed = true;
    st.measure++;
    root.removeEventListener('scroll', onScroll);
    if (st.raf) cancelAnimationFrame(st.raf);
    for (const entry of loaded.values()) entry.observer?.disconnect();
    loaded.clear();
    root.remove();
  }

  installDragScroll(root, (dy) => scrollTo(root.scrollTop + dy));
  // The view shows as soon as the chapters at its starting place are measured; the rest follow.
  const first = start ? around(start.href) : [0, 1].filter((k) => k < hrefs.length);
  for (const i of first) chapterText(i);
  readAhead();
  await new Promise((resolve) => {
    measureAll(first, resolve).finally(resolve);
  });
  if (!st.destroyed) {
    if (start) root.scrollTop = clampScroll(scrollForPlace(heights, first[0] ?? 0, start.progression), heights, viewHeight());
    st.shown = true;
    root.style.visibility = '';
    root.addEventListener('scroll', onScroll, { passive: true });
    update();
  }
  return view;
}
