// Opening a book: every way of showing one ends in a load of a manifest URL, after the native side has
// put the book into its slot when it comes from the library, a file or a download. A load that fails
// leaves the reader, the toolbar and the native slot as they were: a book read where it lies is checked
// (manifest, kind, reading order, positions list) before the shown book is cleared, so the shown book
// simply stays; a book the native side loads takes the slot the shown one reads from, so the shown one
// is cleared before the native side is asked and, should the load fail, goes back into the slot and
// comes back at its place.
import { Manifest, Publication } from '@readium/shared';
import { $ } from '../core/dom.js';
import { shownBook, setShownBook } from '../core/book.js';
import {
  bookKind, bookTitle, bookLanguage, readingDirection, openFailReason, manifestFailureText, isRemoteManifest,
  isSuperseded,
} from '../core/rules.js';
import { tolerantFetcher } from '../core/toolkit/index.js';
import {
  buildNavigator, loadNavigator, destroyNavigator, hasNavigator, visibleFrame,
} from '../core/navigator.js';
import { readingLocator } from '../core/reading-place.js';
import { goTo } from '../core/go-to.js';
import { buildChapters } from '../core/chapters.js';
import { fetchPositions } from '../core/positions.js';
import { textUpTo } from '../core/text/read-chapter.js';
import { MAX_DOCUMENT_BYTES } from '../core/text/chapter-limits.js';
import { emit, on, beginLoad, beginBook, timeout } from '../core/events.js';
import { setPage } from '../core/page-box.js';
import {
  prepareNavigator, afterNavigatorLoaded, setReadingDirection, applyTheme, readViewPrefs, enableAllViewButtons,
  syncViewButtons,
} from '../features/layout/index.js';
import { closePanels } from '../features/panels/index.js';
import { viewers } from './viewers.js';
import { openProgress } from './progress.js';
import { startFailureTexts } from './failures.js';
import { setStatus, failureMessage, failureText } from '../services/status.js';
import { openEpub, openEpubUrl, libraryOpen, pickPublication, closeBook, isApp } from '../services/commands.js';
import { trackEvent, setTrackedBook } from '../services/usage-events/index.js';
import { hideLibrary } from './library.js';
import { hideAbout } from './about.js';

const PICK_EXTENSIONS = ['epub', 'epub3', 'zip', 'webpub', 'lpf', 'audiobook', 'divina', 'daisy', 'pdf'];
const POSITIONS_TYPE = 'application/vnd.readium.position-list+json';
const NO_CONTENT = '로딩 실패 : 책에 읽을 본문이 없습니다.';

const tracking = { on: false, start: 0 };

/** Thrown where a newer open has overtaken this one; it shows nothing. */
class Overtaken extends Error {
  constructor() { super('superseded'); }
}

/** Ends an overtaken load at an awaited point. */
function stillNewest(signal) {
  if (signal.aborted) throw new Overtaken();
}

function trackFail(reason) {
  if (!tracking.on) return;
  tracking.on = false;
  trackEvent('book_open_fail', { reason, ms: Date.now() - tracking.start });
}

function trackOk(data) {
  if (!tracking.on) return;
  tracking.on = false;
  trackEvent('book_open_ok', { ...data, ms: Date.now() - tracking.start });
}

async function fetchManifest(url) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 10000);
  try {
    const res = await fetch(url, { signal: controller.signal });
    if (res.status < 200 || res.status > 299) throw new Error(`HTTP ${res.status}`);
    const key = res.headers.get('x-book-key') || res.headers.get('x-content-sha256') || '';
    const sha = res.headers.get('x-content-sha256');
    const localOpenable = res.headers.get('x-local-openable') === '1';
    const json = JSON.parse(await textUpTo(res, MAX_DOCUMENT_BYTES, () => new Error('manifest too large')));
    return { json, key, sha, localOpenable };
  } finally {
    clearTimeout(timer);
  }
}

/** The manifest of a load, failing with the texts the user sees. */
async function readManifest(url, signal) {
  try {
    return await fetchManifest(url);
  } catch (e) {
    console.error('manifest fetch', e);
    stillNewest(signal);
    trackFail(openFailReason(e));
    throw new Error(manifestFailureText(e.name === 'AbortError' ? 'timeout' : e));
  }
}

// What the reader shows, so that a failed open can leave things as they were: the last book a load
// finished showing (its manifest URL, how it got into the native book slot, the count of native opens
// when it did, and its place once cleared) and whether it is still on screen (a load clears it before
// building the next one). `nextPlace`: a place to go to once the next navigator book is shown (a reload in
// place, a book put back after a failure).
const shown = { book: null, onScreen: false, nextPlace: null };
let nativeOpens = 0;

/** Puts a book into the native slot; resolves with the reader base URL. A failed load leaves the slot. */
async function loadNative(native) {
  let base;
  if (native.cmd === 'library_open') base = await libraryOpen(native.file);
  else if (native.cmd === 'open_epub') base = await openEpub(native.path);
  else base = await ('sha' in native ? openEpubUrl(native.url, native.sha) : openEpubUrl(native.url));
  nativeOpens++;
  return base;
}

// The native slot holds a book whose open failed here and no earlier book could be put back in its
// place: that book is not being read. The slot is emptied then, so the book can be deleted; this stays
// true only when emptying it failed.
let slotUnread = false;

async function closeUnreadSlot() {
  try {
    await closeBook();
    nativeOpens++;
    return true;
  } catch (e) {
    console.warn('closing the book that failed', e);
    return false;
  }
}

/** False while the native slot holds a book the reader failed to show. */
export const readsSlotBook = () => !slotUnread;

/** A download is loaded again only when it is known by its hash (the program then reuses the file). */
const reloadable = (native) => !!native && (native.cmd !== 'open_epub_url' || !!native.sha);

/**
 * Takes the shown book away; `progressStep` is the open pass's step for it (none before a native load).
 * Tearing a navigator down may take a while: a load overtaken meanwhile stops there, before it touches
 * what the newer load has built.
 */
async function clearPreviousBook(signal, quiet, progressStep = 2) {
  if (shown.onScreen && hasNavigator() && shown.book) shown.book.locator = readingLocator();
  shown.onScreen = false;
  // Nothing of the cleared book's publication stays readable.
  setShownBook({ publication: null, positions: [], chapters: [] });
  emit('book-clear');
  beginBook();
  if (!quiet && progressStep !== null) openProgress.step(progressStep);
  hideLibrary();
  hideAbout();
  applyTheme(readViewPrefs().theme);
  closePanels();
  await destroyNavigator();
  stillNewest(signal);
  if (shownBook.viewer) { try { shownBook.viewer.cleanup?.(); } catch (e) { console.warn('viewer cleanup', e); } }
  setShownBook({ viewer: null, hooks: null });
  $('reader-container').replaceChildren();
  setPage(0, 0, false);
  document.body.classList.remove('mode-audio', 'mode-divina', 'mode-pdf');
  $('book-title').textContent = '';
}

/** Ends a load that shows its book: status, progress and the usage record. */
function finishLoad(quiet, data) {
  setTrackedBook(shownBook.bookId);
  if (quiet) return;
  trackOk(data);
  setStatus('완료');
  openProgress.end(true);
}

async function openViewerBook(kind, manifest, url, signal, quiet) {
  setReadingDirection(kind === 'audio' ? 'ltr' : (readingDirection(manifest) || 'ltr'));
  setShownBook({ vertical: false, fixed: false, positions: [] });
  enableAllViewButtons();
  document.body.classList.add(`mode-${kind}`);
  $('book-title').textContent = bookTitle(manifest);
  let viewer;
  try {
    viewer = await viewers.create(kind, {
      container: $('reader-container'), baseUrl: url, manifest, bookId: shownBook.bookId,
      rtl: () => shownBook.direction === 'rtl', setPage,
    });
  } catch (e) {
    // A viewer that could not be built leaves none of its controls behind.
    if (!signal.aborted) {
      document.body.classList.remove(`mode-${kind}`);
      $('book-title').textContent = '';
    }
    throw e;
  }
  if (signal.aborted) { viewer?.cleanup?.(); throw new Overtaken(); }
  setShownBook({ viewer, hooks: viewer?.hooks ?? null });
  emit('viewer-ready', { kind, viewer });
  finishLoad(quiet, { kind });
}

function frameGeometry() {
  const f = visibleFrame($('nav-host'));
  if (!f) return;
  const r = f.getBoundingClientRect();
  let scroll = {};
  try {
    const el = f.contentDocument.scrollingElement || f.contentDocument.documentElement;
    scroll = { sl: el.scrollLeft, sw: el.scrollWidth, st: el.scrollTop, sh: el.scrollHeight };
  } catch { /* not readable */ }
  console.info('frame geometry', JSON.stringify({ w: r.width, h: r.height, x: r.left, y: r.top, ...scroll, ww: innerWidth, wh: innerHeight }));
}

/** The publication and positions list of a navigator book; fails before anything on screen changes. */
async function preparePublication(manifest, url, signal, quiet) {
  if (!Array.isArray(manifest?.readingOrder) || manifest.readingOrder.length === 0) throw new Error(NO_CONTENT);
  const parsed = Manifest.deserialize(manifest);
  if (!parsed) throw new Error(NO_CONTENT);
  parsed.setSelfLink(url);
  const publication = new Publication({ manifest: parsed, fetcher: tolerantFetcher(url) });
  const positionsLink = parsed.links?.findWithMediaType(POSITIONS_TYPE);
  // Timed for the large-book benchmark (a user-timing measure named "positions").
  performance.mark('positions-start');
  const positions = positionsLink ? await fetchPositions(publication, positionsLink) : [];
  performance.measure('positions', 'positions-start');
  stillNewest(signal);
  if (!quiet) openProgress.step(3);
  console.info('positions:', positions.length);
  if (!positions.length) throw new Error('no position list — navigator cannot operate');
  return { publication, positions };
}

async function openNavigatorBook(manifest, url, { publication, positions }, signal, quiet) {
  setReadingDirection(readingDirection(manifest) || 'ltr');
  setShownBook({ publication, positions, chapters: buildChapters(positions) });
  emit('book-opening', { kind: 'book', manifest, publication, positions, signal });

  const host = document.createElement('div');
  host.id = 'nav-host';
  $('reader-container').appendChild(host);
  const configuration = prepareNavigator(publication);
  const nav = buildNavigator(host, publication, positions, configuration);

  const slow = setTimeout(() => console.warn('navigator load 15초 초과 — 첫 프레임이 오지 않는다'), 15000);
  try {
    // An overtaken load stops at once, even while its navigator still waits for a frame.
    await Promise.race([loadNavigator(nav), new Promise((resolve) => signal.addEventListener('abort', resolve, { once: true }))]);
    stillNewest(signal);
  } catch (e) {
    // An overtaken navigator takes its frames with it, whether or not it finished loading.
    if (signal.aborted) {
      await destroyNavigator(nav);
      throw new Overtaken();
    }
    throw e;
  } finally {
    clearTimeout(slow);
  }
  console.info('navigator loaded');
  timeout(frameGeometry, 1500);

  if (!quiet) openProgress.step(4);
  emit('book-loaded', { kind: 'book', manifest, publication, positions, signal });

  $('book-title').textContent = bookTitle(manifest);
  finishLoad(quiet, { kind: 'book', pages: positions.length });

  afterNavigatorLoaded();
  syncViewButtons();
  const kept = shown.nextPlace;
  shown.nextPlace = null;
  if (kept) goTo(kept);
  emit('book-placed', { reopened: !!kept });
}

/**
 * One load. `target`: {url} of a manifest, or {native} of a book the native side loads first
 * ({cmd: "library_open", file}, {cmd: "open_epub", path} or {cmd: "open_epub_url", url[, sha]});
 * `source` for the usage record; `quiet` for a book coming back after a failure (the status line keeps
 * the failure and the progress bar and usage records stay out of it).
 */
async function loadBook(target, signal) {
  const { source, quiet } = target;
  let { url, native } = target;
  if (!quiet) {
    tracking.on = true;
    tracking.start = Date.now();
    trackEvent('book_open', { source });
    setStatus('여는 중');
  }
  emit('load-start', { url: url ?? '', source });
  // Once the native slot holds the new book, the shown one can no longer read its files: it goes before
  // the native side is asked (and comes back at its place should this load fail).
  let cleared = false;
  const clearNow = async (progressStep) => {
    await clearPreviousBook(signal, quiet, progressStep);
    stillNewest(signal);
    cleared = true;
  };
  if (target.native) {
    if (!quiet) openProgress.step(0);
    await clearNow(null);
    url = `${await loadNative(native)}manifest.json`;
    stillNewest(signal);
  }
  console.info('book load:', url);
  const remote = isRemoteManifest(url, location.href);
  if (!(remote && isApp) && !quiet) openProgress.step(1);
  let fetched = await readManifest(url, signal);
  stillNewest(signal);

  if (remote && isApp && fetched.localOpenable) {
    if (!quiet) openProgress.step(0);
    native = { cmd: 'open_epub_url', url: new URL('file', url).href, sha: fetched.sha ?? null };
    if (!cleared) await clearNow(null);
    try {
      url = `${await loadNative(native)}manifest.json`;
    } catch (e) {
      if (isSuperseded(e)) throw e;
      console.error('download', e);
      stillNewest(signal);
      trackFail('download');
      const text = failureMessage(e);
      throw new Error(text.startsWith('로딩 실패 :') ? text : '로딩 실패 : 책을 내려받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.');
    }
    stillNewest(signal);
    console.info('book load:', url);
    fetched = await readManifest(url, signal);
    stillNewest(signal);
  }

  const manifest = fetched.json;
  const kind = bookKind(manifest);
  const prepared = kind === 'book' ? await preparePublication(manifest, url, signal, quiet) : null;
  stillNewest(signal);

  if (!cleared) await clearNow();
  const id = manifest?.metadata?.identifier;
  setShownBook({
    manifestUrl: url,
    bookKey: fetched.key,
    bookId: typeof id === 'string' && id ? id : url,
    language: bookLanguage(manifest),
    kind,
    vertical: false,
  });
  if (kind !== 'book') await openViewerBook(kind, manifest, url, signal, quiet);
  else await openNavigatorBook(manifest, url, prepared, signal, quiet);
  shown.book = { url, native: native ?? target.held ?? null, stamp: nativeOpens, locator: null };
  shown.onScreen = true;
  slotUnread = false;
}

/**
 * After the newest load failed: the native slot gets the shown book back when another went into it,
 * and a shown book that was cleared comes back at its place. Without a book to go back to the reader
 * stays empty.
 */
async function putBack(signal) {
  const book = shown.book;
  if (!book || signal.aborted) {
    if (!shown.onScreen) setShownBook({ manifestUrl: '' });
    return;
  }
  if (book.stamp !== nativeOpens && reloadable(book.native)) {
    try {
      await loadNative(book.native);
      book.stamp = nativeOpens;
    } catch (e) {
      console.warn('book put back', e);
    }
  }
  if (shown.onScreen || signal.aborted) return;
  shown.nextPlace = book.locator;
  try {
    await run({ url: book.url, held: book.native, source: 'restore', quiet: true });
  } catch (e) {
    console.warn('book put back', e);
  }
}

// Loads under way (a failed one puts the shown book back with a load of its own).
let loadsRunning = 0;

async function run(target) {
  const signal = beginLoad();
  loadsRunning++;
  try {
    await loadBook(target, signal);
    return true;
  } catch (e) {
    if (e instanceof Overtaken || (signal.aborted && !isSuperseded(e))) {
      console.info('book load overtaken:', target.url ?? target.native?.cmd);
      return false;
    }
    if (!target.quiet) openProgress.end(false);
    emit('load-failed', { error: e });
    if (!target.quiet && !isSuperseded(e)) {
      await putBack(signal);
      slotUnread = nativeOpens !== (shown.book?.stamp ?? 0);
      if (slotUnread && !signal.aborted) slotUnread = !(await closeUnreadSlot());
    }
    throw e;
  } finally {
    loadsRunning--;
  }
}

/**
 * Shows the book of a manifest URL; fails with a value that failureText turns into the status line.
 * Resolves with false when a newer open overtook this one (nothing of it is shown).
 */
export function openBook(url, source) {
  return run({ url, source });
}

/** Has the native side load a book (library, file or download), then shows it like openBook. */
export function openNativeBook(native, source) {
  return run({ native, source });
}

export async function openFromPicker() {
  const path = await pickPublication(PICK_EXTENSIONS);
  if (path === null || path === undefined) return;
  await openNativeBook({ cmd: 'open_epub', path }, 'file');
}

/** Follows the requests to load the shown book again in place (once, at start). */
export function startOpening() {
  startFailureTexts(() => loadsRunning > 0);
  // A new spread start is laid out by a new navigator: the book is loaded again at the place it showed.
  on('reopen-requested', ({ locator }) => {
    shown.nextPlace = locator;
    requestAnimationFrame(() => setTimeout(() => {
      openBook(shownBook.manifestUrl, 'spread-start').catch((e) => {
        shown.nextPlace = null;
        console.error('spread reopen', e);
        setStatus(failureText(e));
      });
    }, 0));
  });
}

export { isSuperseded, setPage };
