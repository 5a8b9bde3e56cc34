// The page's start-up: starts the reader's features, each with what it uses of the others, and decides
// what the window shows first (a page link, a book named by a link or the query, or the library with a
// pending open error).
import '../styles.css';
import {
  isApp, onOpenProgress, onOpenManifest, onOpenError, onOpenPage, initialPage, initialDeepLink, takeOpenError,
  sendLog,
} from '../services/commands.js';
import { setStatus, failureText, installErrorLogging, forwardConsole } from '../services/status.js';
import { openProgress } from './progress.js';
import { initLibrary, showLibrary } from './library.js';
import { initAbout, showAbout } from './about.js';
import { initTracking } from '../services/usage-events/index.js';
import { checkNavigatorPatches } from '../core/toolkit/index.js';
import { splitDeepLink, isSuperseded, isHttpUrl } from '../core/rules.js';
import { goToAnchor } from '../core/go-to.js';
import { toolkitMemberCheck } from '../core/navigator.js';
import { startPanels } from '../features/panels/index.js';
import { startLayout } from '../features/layout/index.js';
import { startPages } from '../features/pages/index.js';
import { startPlaces } from '../features/places/index.js';
import { startFocus } from './focus.js';
import { startHighlights } from '../features/highlights/index.js';
import { startTurning } from '../features/turning/index.js';
import { startSearch } from '../features/search/index.js';
import { startContinuous } from '../features/continuous/index.js';
import { startReadAloud } from '../features/read-aloud/index.js';
import {
  openBook, openNativeBook, openFromPicker, readsSlotBook, startOpening,
} from './open.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);

function installRafShim(win) {
  try {
    win.requestAnimationFrame = (cb) => win.setTimeout(() => cb(win.performance.now()), 16);
  } catch { /* a frame that cannot be changed keeps its own */ }
}

function watchFramesForRafShim() {
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        const frames = n instanceof HTMLIFrameElement ? [n] : (n.querySelectorAll ? n.querySelectorAll('iframe') : []);
        for (const f of frames) f.addEventListener('load', () => installRafShim(f.contentWindow));
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}

const link = { pendingUrl: '', generation: 0 };

export function openLinkedBook(linkText) {
  const { url, anchor } = splitDeepLink(linkText);
  if (url === link.pendingUrl) {
    console.info('book open already pending:', url);
    return Promise.resolve();
  }
  link.pendingUrl = url;
  const mine = ++link.generation;
  const settled = () => { if (mine === link.generation) link.pendingUrl = ''; };
  return openBook(url, 'deeplink').then((shown) => {
    settled();
    if (shown === false || mine !== link.generation) { console.info('book open superseded:', url); return; }
    console.info('book opened:', url);
    if (anchor) goToAnchor(anchor);
  }, (e) => {
    settled();
    if (isSuperseded(e) || mine !== link.generation) { console.info('book open superseded:', url); return; }
    const shown = failureText(e);
    setStatus(shown);
    console.info('book open failed:', url, shown, '|', e);
  });
}

export function followPageLink(url) {
  if (!isHttpUrl(url)) {
    console.warn('page 딥링크 거부 — http(s) 아님:', url);
    setStatus('링크 주소가 올바르지 않습니다.');
    return;
  }
  console.info('page navigate:', url);
  location.href = url;
}

export function showOpenError(err) {
  console.error('open-error', err?.detail);
  openProgress.end(false);
  setStatus(err?.userMessage || '로딩 실패 : 알 수 없는 오류입니다.');
}

function onProgressEvent(p) {
  if (p.phase === 'download' && p.finished === true) openProgress.downloaded();
  else if (p.phase === 'download') {
    openProgress.download(p.done ?? 0, p.total ?? null);
    if ($('status').textContent !== '다운로드 중') setStatus('다운로드 중');
  } else {
    setStatus('여는 중');
    if (!openProgress.downloading()) openProgress.step(0);
  }
}

async function nativeStart() {
  onOpenProgress(onProgressEvent);
  onOpenManifest(openLinkedBook);
  onOpenError(showOpenError);
  onOpenPage(followPageLink);
  const page = await initialPage();
  if (page) { followPageLink(page); return; }
  const deep = await initialDeepLink();
  if (deep) { openLinkedBook(deep); return; }
  let pending = null;
  try { pending = await takeOpenError(); } catch { pending = null; }
  if (!/[?&](manifest|epub|autoload)=/.test(location.search)) {
    await showLibrary();
    if (pending) showOpenError(pending);
  }
}

function start() {
  if (query.has('rafshim')) { installRafShim(window); watchFramesForRafShim(); }
  checkNavigatorPatches();

  // Each feature gets what it uses of those started before it; everything else goes by events.
  const panels = startPanels();
  startFocus();
  const layout = startLayout({ panels });
  const pages = startPages({ layout });
  const places = startPlaces({ panels, pages, continuousChosen: layout.continuousChosen });
  const highlights = startHighlights({ panels });
  const turning = startTurning({ pages, highlights });
  startSearch({ panels });
  startContinuous({ places, layout });
  startReadAloud({ panels, places, turning });
  startOpening();

  $('open-btn').addEventListener('click', () => {
    openFromPicker().catch((e) => setStatus(failureText(e)));
  });
  initLibrary({
    openBook: (file) => openNativeBook({ cmd: 'library_open', file }, 'library'),
    readsSlotBook,
  });
  $('library-btn').hidden = !isApp;
  $('library-btn').addEventListener('click', () => { panels.closePanels(); showLibrary(); });
  initAbout();
  $('about-btn').addEventListener('click', () => { panels.closePanels(); showAbout(); });
  $('lib-logo-btn').addEventListener('click', () => showAbout());

  const manifest = query.get('manifest');
  if (manifest) {
    const failed = (e) => {
      setStatus(failureText(e));
      console.error('query open', e);
    };
    // An address that cannot be resolved fails like the open would, without stopping the start-up.
    let given = null;
    try { given = splitDeepLink(new URL(manifest, location.href).href); } catch (e) { failed(e); }
    if (given) {
      const { url, anchor } = given;
      openBook(url, 'query').then((shown) => { if (anchor && shown !== false) goToAnchor(anchor); }, failed);
    }
  }

  installErrorLogging(window);
  initTracking();

  try { forwardConsole(isApp ? sendLog : null); } catch (e) { console.error('log forward', e); }
  if (isApp) {
    nativeStart().catch((e) => console.error('deep-link init', e));
  }

  if (!query.has('debug')) $('open-btn').hidden = true;
  // The debug page answers on its console which toolkit members the reader relies on are missing.
  else window.__toolkitMembers = toolkitMemberCheck;

  const book = query.has('epub') ? query.get('epub') : query.get('autoload');
  if (book && isApp) {
    openNativeBook(isHttpUrl(book) ? { cmd: 'open_epub_url', url: book } : { cmd: 'open_epub', path: book }, 'deeplink')
      .catch((e) => {
        if (isSuperseded(e)) return;
        setStatus(failureText(e));
        console.error('epub load', e);
      });
  }
}

start();

// The PDF module, loaded on demand, reaches the page's shared operations through these exports.
export { isApp, setStatus };
export { annotsLoad, annotsSave, pickImage, setWindowTheme } from '../services/commands.js';
export { trackEvent } from '../services/usage-events/index.js';
export { safeSetItem } from '../services/status.js';
export { tapDirection } from '../core/rules.js';
export { attachSwipe } from '../core/turns.js';
