// Counting the screens of every chapter in hidden frames at the live frame's size, four at a time, so
// that page numbers cover the whole book before the reader has turned through it. Results are cached per
// book, settings and window size.
import { reader, visibleFrame } from '../state.js';
import { bookSignal } from '../events.js';
import { chapters } from '../chapters.js';
import { parseChapter } from '../text/index.js';
import { compactImagePage, isImagePage } from '../panels.js';
import { safeSetItem } from '../../status.js';
import { cachedCounts, longestBlockLength, settledSize, estimates, allKnown } from './counts.js';

const WORKERS = 4;
const MEASURE_LOG_LIMIT = 200;
const XHTML_NS = 'http://www.w3.org/1999/xhtml';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const known = (c) => typeof c === 'number' && Number.isFinite(c) && c >= 1;

const isStylesheet = (el) => el.localName === 'link' && (el.getAttribute('rel') || '').trim().toLowerCase() === 'stylesheet';
const isReaders = (el) => el.getAttribute('data-readium') === 'true';

/** Whether a chapter brings styles of its own (else the navigator gives it Readium's default styles). */
function hasOwnStyles(doc) {
  return !!doc.querySelector('link[rel="stylesheet"], style, [style]:not([style=""])');
}

/**
 * The stylesheets the reader put into the live frame, in two groups: those before the book's own styles
 * and those after them, and the style texts of the frame scripts. The cascade depends on that order, so a measured chapter gets them at the same
 * places; the chapter's own stylesheets are its own markup's.
 */
function readerStylesheets(liveDoc) {
  const before = [];
  const after = [];
  const styles = [];
  const head = liveDoc.head || liveDoc.documentElement;
  const children = Array.from(head.children);
  const bookStyles = children.some((el) => !isReaders(el) && (isStylesheet(el) || el.localName === 'style'));
  let seenBook = false;
  for (const el of children) {
    if (!isReaders(el)) {
      if (isStylesheet(el) || el.localName === 'style') seenBook = true;
      continue;
    }
    // The frame scripts' own style elements (scroll bars hidden, overflow) shape the layout too.
    if (el.localName === 'style') { styles.push(el.textContent); continue; }
    if (!isStylesheet(el) || !el.href) continue;
    const sheet = { href: el.href, id: el.id };
    const leading = bookStyles ? !seenBook : el.id === 'readium-css-before';
    (leading ? before : after).push(sheet);
  }
  return { before, after, styles };
}

/** The debug list of measured chapters, readable from the console. */
function logMeasure(record) {
  const list = Array.isArray(window.__measure) ? window.__measure : (window.__measure = []);
  if (list.length > MEASURE_LOG_LIMIT) list.shift();
  list.push(record);
}

/**
 * `book` is what the page-number module shares with measuring: `counts()` (the live array of counts),
 * `signature()` (the layout signature now), `screensOf(win)`, `cacheKey()` and `display()`.
 */
export function createMeasurer(book) {
  let generation = 0;
  let scheduled = 0;
  const frames = new Set();

  async function stableSize(current) {
    const reads = [];
    for (;;) {
      const win = visibleFrame()?.contentWindow;
      reads.push({ w: win?.innerWidth || 0, h: win?.innerHeight || 0 });
      const r = settledSize(reads);
      if (r.done) return r.size;
      await sleep(250);
      if (!current()) return null;
    }
  }

  function addFrame(size) {
    const frame = document.createElement('iframe');
    frame.className = 'page-measure-frame';
    frame.setAttribute('aria-hidden', 'true');
    frame.tabIndex = -1;
    // Same origin so the counts can be read; no scripts of the book run while measuring.
    frame.setAttribute('sandbox', 'allow-same-origin');
    Object.assign(frame.style, {
      position: 'absolute', left: '-10000px', top: '0', width: `${size.w}px`, height: `${size.h}px`,
      visibility: 'hidden', border: '0', pointerEvents: 'none',
    });
    document.body.appendChild(frame);
    frames.add(frame);
    return frame;
  }

  // A frame that never reports its load (removed meanwhile, or stuck) lets its worker go after 10 s.
  function loadInto(frame, url) {
    return Promise.race([
      new Promise((resolve) => {
        frame.addEventListener('load', () => resolve(), { once: true });
        frame.src = url;
      }),
      sleep(10000),
    ]);
  }

  async function settle(win, go) {
    const doc = win.document;
    compactImagePage(doc);
    try { await doc.fonts?.ready; } catch { /* counts as ready */ }
    const pending = Array.from(doc.images || []).filter((img) => !img.complete);
    if (pending.length) {
      await Promise.race([
        Promise.all(pending.map((img) => new Promise((r) => {
          img.addEventListener('load', r, { once: true });
          img.addEventListener('error', r, { once: true });
        }))),
        sleep(2000),
      ]);
    }
    await sleep(60);
    return go();
  }

  /** The chapter parsed, its scripts left out (book scripts never run in the live frames either). */
  function chapterDocument(text) {
    const { doc } = parseChapter(text);
    for (const script of Array.from(doc.getElementsByTagName('script'))) script.remove();
    const root = doc.documentElement;
    const head = doc.getElementsByTagName('head')[0];
    const styled = hasOwnStyles(doc);
    const attrs = Array.from(root.attributes, (a) => (a.name === 'style' ? '' : `${a.name}=${a.value}`)).join(' ');
    const headKey = `${styled}\n${attrs}\n${head ? new XMLSerializer().serializeToString(head) : ''}`;
    return { doc, headKey, styled };
  }

  /** The chapter as the live frame lays it out: its base, the reader's stylesheets and the live settings. */
  function measuringMarkup({ doc, styled }, url, live) {
    const root = doc.documentElement;
    const head = doc.getElementsByTagName('head')[0] || root;
    const add = (href, before) => {
      const link = doc.createElementNS(XHTML_NS, 'link');
      link.setAttribute('rel', 'stylesheet');
      link.setAttribute('href', href);
      head.insertBefore(link, before);
    };
    const first = head.firstChild;
    const base = doc.createElementNS(XHTML_NS, 'base');
    base.setAttribute('href', url);
    head.insertBefore(base, first);
    for (const sheet of live.before) add(sheet.href, first);
    for (const sheet of live.after) if (sheet.id !== 'readium-css-default' || !styled) add(sheet.href, null);
    for (const text of live.styles) {
      const style = doc.createElementNS(XHTML_NS, 'style');
      style.textContent = text;
      head.appendChild(style);
    }
    if (live.style) root.setAttribute('style', live.style);
    else root.removeAttribute('style');
    return new XMLSerializer().serializeToString(doc);
  }

  /**
   * Shows the chapter in the worker's frame. Chapters of a book mostly share their head; then only the
   * body is swapped into the loaded document, so stylesheets and fonts are not fetched and decoded again.
   */
  async function show(frame, text, url, live) {
    const chapter = chapterDocument(text);
    const { doc, headKey } = chapter;
    const shown = frame.contentDocument;
    const base = shown?.querySelector('base');
    if (frame.__vvHeadKey === headKey && shown?.body && doc.body && base) {
      base.setAttribute('href', url);
      shown.documentElement.replaceChild(shown.importNode(doc.body, true), shown.body);
      return;
    }
    frame.__vvHeadKey = doc.body ? headKey : null;
    const blobUrl = URL.createObjectURL(new Blob([measuringMarkup(chapter, url, live)], { type: 'application/xhtml+xml' }));
    try {
      await loadInto(frame, blobUrl);
    } finally {
      URL.revokeObjectURL(blobUrl);
    }
  }

  async function measureChapter(i, href, frame, live, go) {
    const giveUp = (reason) => {
      console.warn(`쪽 실측 불가 — 추정값으로 확정: ${href} (${reason})`);
      const counts = book.counts();
      const list = chapters();
      counts[i] = estimates(counts, list.map((c) => c.positions))[i];
    };
    const link = reader.publication?.readingOrder?.findWithHref(href);
    if (!link) { giveUp('readingOrder 에 없음'); return; }
    const url = link.toURL(reader.manifestUrl) || new URL(href, reader.manifestUrl).href;
    let text;
    try {
      const res = await fetch(url, { signal: bookSignal() });
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      text = await res.text();
    } catch {
      if (go()) giveUp('본문을 읽지 못함');
      return;
    }
    if (!go()) return;
    if (!text.trim()) { book.counts()[i] = 1; return; }
    if (longestBlockLength(text) >= 50000) { giveUp('문단이 너무 김'); return; }

    await show(frame, text, url, live);
    if (!go()) return;
    const win = frame.contentWindow;
    if (!win || !win.document?.documentElement) { giveUp('측정 프레임 없음'); return; }
    // The compaction style of an image page must not stay for the next chapter: reload then.
    if (isImagePage(win.document)) frame.__vvHeadKey = null;
    if (!await settle(win, go)) return;
    const { S } = book.screensOf(win);
    book.counts()[i] = S;
    const el = win.document.scrollingElement || win.document.documentElement;
    logMeasure({
      href, S, sw: el.scrollWidth, sh: el.scrollHeight, iw: win.innerWidth, ih: win.innerHeight,
      imgs: Array.from(win.document.images || [], (img) => (img.complete && img.naturalWidth > 0 ? '1' : '0')).join(''),
    });
  }

  /** Counts every chapter not yet known; a newer call makes this one stop at its next check. */
  async function measure() {
    clearTimeout(scheduled);
    // A fixed-layout book counts one page per chapter; there is nothing to lay out.
    if (!reader.nav || !reader.publication || reader.cont || reader.fixed) return;
    const mine = ++generation;
    const signal = bookSignal();
    const current = () => mine === generation && !signal.aborted && !reader.cont;

    const size = await stableSize(current);
    if (!size || !current()) return;
    const liveDoc = visibleFrame()?.contentDocument;
    if (!liveDoc) return;
    const sig = book.signature();
    const cacheSig = `${sig}|${Math.round(size.w)}x${Math.round(size.h)}`;
    const list = chapters();

    const cached = cachedCounts(localStorage.getItem(book.cacheKey()), cacheSig, list.length);
    if (cached) {
      const counts = book.counts();
      cached.forEach((c, i) => { if (!known(counts[i])) counts[i] = c; });
      book.display();
      return;
    }

    const live = { ...readerStylesheets(liveDoc), style: liveDoc.documentElement.getAttribute('style') || '' };
    const go = () => current() && book.signature() === sig;
    let next = 0;
    const worker = async () => {
      const frame = addFrame(size);
      try {
        while (go()) {
          const i = next++;
          if (i >= list.length) break;
          if (known(book.counts()[i])) continue;
          await measureChapter(i, list[i].href, frame, live, go);
        }
      } finally {
        frame.remove();
        frames.delete(frame);
      }
    };
    await Promise.all(Array.from({ length: Math.min(WORKERS, list.length) }, worker));
    if (!current()) return;
    const counts = book.counts();
    if (book.signature() === sig && allKnown(counts, list.length)) {
      safeSetItem(book.cacheKey(), JSON.stringify({ sig: cacheSig, counts }));
    }
    book.display();
  }

  return {
    measure,
    /** measure 700 ms after the last call */
    schedule() {
      clearTimeout(scheduled);
      scheduled = setTimeout(() => { measure().catch((e) => console.error('page measure', e)); }, 700);
    },
    /** Ends every measurement and removes its frames (a new book is loading). */
    reset() {
      clearTimeout(scheduled);
      generation++;
      for (const f of frames) f.remove();
      frames.clear();
    },
    get running() { return frames.size > 0; },
  };
}
