// Counting the screens of every chapter in hidden frames at the live frame's size, several at a time, so
// that page numbers cover the whole book before the reader has turned through it. Results are cached per
// book, settings and window size.
//
// A chapter is counted once its layout is done: its fonts loaded, its pictures loaded (or 2 s passed) and
// two frames drawn. Counting is mostly the page's own work (reading, parsing, laying out), so more frames
// at once help only while chapters are on their way; eight keep the reads ahead of the layout, while more
// leave several frames to be laid out in one go, holding the page for longer at a time. While a search of
// the whole book runs, no new chapter is begun.
import { shownBook } from '../../core/book.js';
import { bookSignal } from '../../core/events.js';
import { visibleFrame, hasNavigator } from '../../core/navigator.js';
import { chapters } from '../../core/chapters.js';
import { readerStyles, showInFrame, waitForLayout } from '../../core/chapter-frames.js';
import { chapterUrl, readingOrderLink, readChapter } from '../../core/text/index.js';
import { compactImagePage, isImagePage } from '../../core/image-pages.js';
import { safeSetItem } from '../../services/status.js';
import { cachedCounts, longestBlockLength, settledSize, fixAtEstimates, allKnown, known } from './counts.js';

const WORKERS = 8;
const MEASURE_LOG_LIMIT = 200;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The debug list of measured chapters, readable from the console. */
function logMeasure(record) {
  const list = Array.isArray(window.__measure) ? window.__measure : (window.__measure = []);
  if (list.length > MEASURE_LOG_LIMIT) list.shift();
  list.push(record);
}

/**
 * `book` is what the page-number module shares with measuring: `counts()` (the live array of counts),
 * `signature()` (the layout signature now), `screensOf(win)`, `cacheKey()`, `display()` and
 * `searchEnded()` (null, or a promise that resolves once no search of the whole book is reading chapters).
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

  async function settle(win, go) {
    compactImagePage(win.document);
    await waitForLayout(win);
    return go();
  }

  /** Counts chapter i; one that cannot be laid out goes to `givenUp`, to be fixed at its estimate. */
  async function measureChapter(i, href, frame, live, go, givenUp) {
    const giveUp = (reason) => {
      console.warn(`쪽 실측 불가 — 추정값으로 확정: ${href} (${reason})`);
      givenUp.push(i);
    };
    const link = readingOrderLink(href);
    if (!link) { giveUp('readingOrder 에 없음'); return; }
    const url = chapterUrl(href);
    let text;
    try {
      text = await readChapter(href, bookSignal());
    } catch (e) {
      // A chapter over the page's bounds shows one page that says so.
      if (e?.refused) book.counts()[i] = 1;
      else if (go()) giveUp('본문을 읽지 못함');
      return;
    }
    if (!go()) return;
    if (!text.trim()) { book.counts()[i] = 1; return; }
    if (longestBlockLength(text) >= 50000) { giveUp('문단이 너무 김'); return; }

    await showInFrame(frame, text, url, live);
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
    if (!hasNavigator() || !shownBook.publication || shownBook.continuous || shownBook.fixed) return;
    const mine = ++generation;
    const signal = bookSignal();
    const current = () => mine === generation && !signal.aborted && !shownBook.continuous;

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

    const live = readerStyles(liveDoc);
    const go = () => current() && book.signature() === sig;
    let next = 0;
    const givenUp = [];
    const worker = async () => {
      const frame = addFrame(size);
      try {
        while (go()) {
          // A search the reader waits on goes first: the chapters it reads and parses would otherwise
          // share the way with the ones counted here. Counting goes on where it was once it has ended.
          const searching = book.searchEnded?.();
          if (searching) {
            await searching;
            continue;
          }
          const i = next++;
          if (i >= list.length) break;
          if (known(book.counts()[i])) continue;
          await measureChapter(i, list[i].href, frame, live, go, givenUp);
        }
      } finally {
        frame.remove();
        frames.delete(frame);
      }
    };
    await Promise.all(Array.from({ length: Math.min(WORKERS, list.length) }, worker));
    if (!current()) return;
    const counts = book.counts();
    if (book.signature() === sig) fixAtEstimates(counts, list.map((c) => c.positions), givenUp);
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
