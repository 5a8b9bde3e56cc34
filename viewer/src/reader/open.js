// Opening a book: every way of showing one ends in openBook with a manifest URL.
import { Manifest, Publication } from '@readium/shared';
import { reader, $, visibleFrame } from './state.js';
import {
  bookKind, bookTitle, bookLanguage, readingDirection, openFailReason, manifestFailureText, isRemoteManifest,
  isSuperseded,
} from './rules.js';
import { tolerantFetcher, createNavigator } from './patch.js';
import {
  prepareNavigator, afterNavigatorLoaded, setReadingDirection, applyTheme, readViewPrefs, enableAllViewButtons,
  syncViewButtons,
} from './layout.js';
import { closePanels, installFrameServices, compactImagePage, trimImagePage, installOutsideCloser } from './panels.js';
import { tapTurn, onPeripheral, goTo } from './turning.js';
import { viewers } from './seams.js';
import { emit, beginLoad, beginBook, timeout } from './events.js';
import { setPage } from './page-box.js';
import { openProgress } from '../progress.js';
import { setStatus, failureMessage } from '../status.js';
import { openEpub, openEpubUrl, pickPublication, isApp } from '../commands.js';
import { trackEvent, setTrackedBook } from '../track.js';
import { hideLibrary } from '../library.js';
import { hideAbout } from '../about.js';

const PICK_EXTENSIONS = ['epub', 'epub3', 'zip', 'webpub', 'lpf', 'audiobook', 'divina', 'daisy', 'pdf'];
const POSITIONS_TYPE = 'application/vnd.readium.position-list+json';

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
    const json = await res.json();
    return { json, key, sha, localOpenable };
  } finally {
    clearTimeout(timer);
  }
}

async function destroyNavigator() {
  const nav = reader.nav;
  reader.nav = null;
  if (!nav) return;
  await Promise.race([nav.destroy().catch((e) => console.warn('navigator destroy', e)),
    new Promise((r) => setTimeout(r, 2000))]);
}

async function clearPreviousBook() {
  emit('book-clear');
  beginBook();
  openProgress.step(2);
  hideLibrary();
  hideAbout();
  applyTheme(readViewPrefs().theme);
  closePanels();
  await destroyNavigator();
  if (reader.viewer) { try { reader.viewer.cleanup?.(); } catch (e) { console.warn('viewer cleanup', e); } }
  reader.viewer = null;
  reader.hooks = null;
  $('reader-container').replaceChildren();
  setPage(0, 0, false);
  document.body.classList.remove('mode-audio', 'mode-divina', 'mode-pdf');
}

async function openViewerBook(kind, manifest, url, signal) {
  setReadingDirection(kind === 'audio' ? 'ltr' : (readingDirection(manifest) || 'ltr'));
  reader.vertical = false;
  reader.fixed = false;
  reader.positions = [];
  enableAllViewButtons();
  document.body.classList.add(`mode-${kind}`);
  $('book-title').textContent = bookTitle(manifest);
  let viewer;
  try {
    viewer = await viewers.create(kind, {
      container: $('reader-container'), baseUrl: url, manifest, bookId: reader.bookId,
      rtl: () => reader.direction === 'rtl', setPage,
    });
  } catch (e) {
    // A viewer that could not be built leaves none of its controls behind: the reader stays usable.
    if (!signal.aborted) {
      document.body.classList.remove(`mode-${kind}`);
      $('book-title').textContent = '';
    }
    throw e;
  }
  if (signal.aborted) { viewer?.cleanup?.(); throw new Overtaken(); }
  reader.viewer = viewer;
  reader.hooks = viewer?.hooks ?? null;
  emit('viewer-ready', { kind, viewer });
  setTrackedBook(reader.bookId);
  trackOk({ kind });
  setStatus('완료');
  openProgress.end(true);
}

function navigatorListeners() {
  return {
    frameLoaded(win) {
      console.info('frame loaded');
      const doc = win.document;
      compactImagePage(doc);
      trimImagePage(doc);
      installOutsideCloser(win);
      emit('frame-services', { win });
      emit('frame-loaded', { win });
    },
    positionChanged(locator) {
      installFrameServices();
      if (reader.cont) return;
      emit('position-changed', { locator });
    },
    tap: tapTurn,
    click: tapTurn,
    peripheral: onPeripheral,
    handleLocator: () => true,
  };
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

async function openNavigatorBook(manifest, url, signal) {
  if (!Array.isArray(manifest?.readingOrder) || manifest.readingOrder.length === 0) {
    throw new Error('로딩 실패 : 책에 읽을 본문이 없습니다.');
  }
  const parsed = Manifest.deserialize(manifest);
  if (!parsed) throw new Error('로딩 실패 : 책에 읽을 본문이 없습니다.');
  parsed.setSelfLink(url);
  const publication = new Publication({ manifest: parsed, fetcher: tolerantFetcher(url) });
  setReadingDirection(readingDirection(manifest) || 'ltr');

  const positionsLink = parsed.links?.findWithMediaType(POSITIONS_TYPE);
  const positions = positionsLink ? await publication.positionsFromManifest() : [];
  stillNewest(signal);
  openProgress.step(3);
  console.info('positions:', positions.length);
  if (!positions.length) throw new Error('no position list — navigator cannot operate');
  emit('book-opening', { kind: 'book', manifest, publication, positions, signal });

  const host = document.createElement('div');
  host.id = 'nav-host';
  $('reader-container').appendChild(host);
  const configuration = prepareNavigator(publication);
  const nav = createNavigator(host, publication, navigatorListeners(), positions, configuration);
  reader.nav = nav;
  reader.publication = publication;
  reader.positions = positions;

  const slow = setTimeout(() => console.warn('navigator load 15초 초과 — 첫 프레임이 오지 않는다'), 15000);
  try {
    await nav.load();
  } finally {
    clearTimeout(slow);
  }
  stillNewest(signal);
  console.info('navigator loaded');
  timeout(frameGeometry, 1500);

  openProgress.step(4);
  emit('book-loaded', { kind: 'book', manifest, publication, positions, signal });

  $('book-title').textContent = bookTitle(manifest);
  setTrackedBook(reader.bookId);
  trackOk({ kind: 'book', pages: positions.length });
  setStatus('완료');
  openProgress.end(true);

  afterNavigatorLoaded();
  syncViewButtons();
  const kept = reader.pendingLocator;
  reader.pendingLocator = null;
  if (kept) goTo(kept);
  emit('book-placed', { reopened: !!kept });
}

export async function loadBook(url, source, secondPass = false) {
  const signal = beginLoad();
  reader.manifestUrl = url;
  if (!secondPass) {
    tracking.on = true;
    tracking.start = Date.now();
    trackEvent('book_open', { source });
  }
  emit('load-start', { url, source });
  setStatus('여는 중');
  console.info('book load:', url);
  const remote = isRemoteManifest(url, location.href);
  if (!(remote && isApp)) openProgress.step(1);

  let fetched;
  try {
    fetched = await fetchManifest(url);
  } catch (e) {
    console.error('manifest fetch', e);
    stillNewest(signal);
    trackFail(openFailReason(e));
    throw new Error(manifestFailureText(e.name === 'AbortError' ? 'timeout' : e));
  }
  stillNewest(signal);

  if (remote && isApp && fetched.localOpenable) {
    openProgress.step(0);
    let base;
    try {
      base = await openEpubUrl(new URL('file', url).href, fetched.sha ?? null);
    } catch (e) {
      if (isSuperseded(e)) throw e;
      console.error('download', e);
      trackFail('download');
      const text = failureMessage(e);
      throw new Error(text.startsWith('로딩 실패 :') ? text : '로딩 실패 : 책을 내려받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.');
    }
    stillNewest(signal);
    return openBook(`${base}manifest.json`, source, true);
  }

  const manifest = fetched.json;
  await clearPreviousBook();
  stillNewest(signal);
  reader.bookKey = fetched.key;
  const id = manifest?.metadata?.identifier;
  reader.bookId = typeof id === 'string' && id ? id : url;
  reader.language = bookLanguage(manifest);
  reader.kind = bookKind(manifest);
  reader.vertical = false;
  if (reader.kind !== 'book') return openViewerBook(reader.kind, manifest, url, signal);
  return openNavigatorBook(manifest, url, signal);
}

/**
 * Shows the book of a manifest URL; fails with a value that failureText turns into the status line.
 * Resolves with false when a newer open overtook this one (nothing of it is shown).
 */
export async function openBook(url, source, secondPass = false) {
  try {
    return await loadBook(url, source, secondPass);
  } catch (e) {
    if (e instanceof Overtaken) {
      console.info('book load overtaken:', url);
      return false;
    }
    openProgress.end(false);
    emit('load-failed', { error: e });
    throw e;
  }
}

export async function openFromPicker() {
  const path = await pickPublication(PICK_EXTENSIONS);
  if (path === null || path === undefined) return;
  openProgress.step(0);
  let base;
  try {
    base = await openEpub(path);
  } catch (e) {
    openProgress.end(false);
    throw e;
  }
  await openBook(`${base}manifest.json`, 'file');
}

export { isSuperseded, setPage };
