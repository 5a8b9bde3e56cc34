// The PDF viewer: pdf.js's PDFViewer with its event bus and link service, one page at a time or
// scrolled, light or dark, with zoom, the stored page, turn hooks, the outline and a text search.
import {
  getDocument, EventBus, PDFLinkService, PDFViewer, LinkTarget, SpreadMode, DOCUMENT_OPTIONS, IMAGES_URL,
} from './pdfjs.js';
import { probePdfSource } from './source.js';
import { checkPageTree } from './page-tree.js';
import {
  pdfUrl, parseStoredPage, clampPage, initialScaleValue, PDF_MODE, PASSWORD_TEXT,
} from './rules.js';
import { PDF_L10N } from './l10n.js';
import { forceCanvasAlpha, boostDevicePixelRatio } from './platform.js';
import { keepImageRegions } from './image-keep.js';
import { loadOutline } from './outline.js';
import { createPdfSearch } from './search.js';
import { readViewPrefs, applyView, wireViewButtons, wireZoom } from './controls.js';
import { createPdfAnnotations } from './annotations/tools.js';
import { tapDirection } from '../core/rules.js';
import { attachSwipe, turn } from '../core/turns.js';
import { emit } from '../core/events.js';
import { safeSetItem } from '../services/status.js';

// The four highlight colours of the reader, named as pdf.js's highlighter expects them.
const HIGHLIGHT_COLORS = 'yellow=#ffe08a,green=#a8e6a1,blue=#a9d4ff,pink=#f7b1d8';

async function openDocument(url, signal) {
  const source = await probePdfSource(url, signal);
  const task = getDocument({ ...DOCUMENT_OPTIONS, ...source.params });
  try {
    const doc = await task.promise;
    await checkPageTree(doc);
    return { task, doc, mode: source.mode };
  } catch (e) {
    task.destroy().catch(() => {});
    if (e?.name === 'PasswordException') {
      console.error('pdf password', e);
      throw new Error(PASSWORD_TEXT);
    }
    throw e;
  }
}

function textSelected() {
  const sel = window.getSelection?.();
  return !!sel && !sel.isCollapsed && sel.toString().length > 0;
}

/**
 * Shows the PDF of `manifest` in `container`. Resolves with {hooks, toc, search, cleanup}; `toc` is
 * replaced by the outline once it has been read (announced as "viewer-toc").
 */
export async function initPdfViewer({ container, baseUrl, manifest, bookId, rtl = () => false, setPage }) {
  const ac = new AbortController();
  const { signal } = ac;
  const { task, doc } = await openDocument(pdfUrl(manifest, baseUrl), signal);
  console.info(`[pdf] 페이지 수 ${doc.numPages}`);

  const undo = [];
  const host = document.createElement('div');
  host.className = 'pdf-viewer';
  const pagesEl = document.createElement('div');
  pagesEl.className = 'pdfViewer';
  host.append(pagesEl);
  let closed = false;
  let annotations = null;
  let pdfViewer = null;
  let linkService = null;

  const cleanup = () => {
    if (closed) return;
    closed = true;
    try { annotations?.cleanup(); } catch (e) { console.warn('pdf annotations cleanup', e); }
    ac.abort();
    try { pdfViewer?.setDocument(null); linkService?.setDocument(null); } catch (e) { console.warn('pdf detach', e); }
    task.destroy().catch(() => {});
    host.remove();
    for (const fn of undo.reverse()) fn();
  };

  try {
    container.append(host);
    undo.push(forceCanvasAlpha(), boostDevicePixelRatio());
    const eventBus = new EventBus();
    // Links of the document open outside the reader: the program hands "_blank" links to the desktop.
    linkService = new PDFLinkService({ eventBus, externalLinkTarget: LinkTarget.BLANK });
    pdfViewer = new PDFViewer({
      container: host,
      viewer: pagesEl,
      eventBus,
      linkService,
      textLayerMode: 1,
      annotationEditorMode: PDF_MODE.NONE,
      annotationEditorHighlightColors: HIGHLIGHT_COLORS,
      maxCanvasPixels: 16000000,
      removePageBorders: true,
      // Image positions are tracked for the dark theme, but no image becomes a clickable element.
      imagesRightClickMinSize: 1e9,
      l10n: PDF_L10N,
      imageResourcesPath: IMAGES_URL,
    });
    linkService.setViewer(pdfViewer);

    const numPages = doc.numPages;
    const pageKey = `pdf:${bookId}`;
    let current = parseStoredPage(localStorage.getItem(pageKey));
    let ready = false;
    const go = (n) => { pdfViewer.currentPageNumber = clampPage(n, numPages); return true; };

    wireViewButtons({ pdfViewer, host, signal });
    const showZoom = wireZoom({ pdfViewer, eventBus, signal, isReady: () => ready });

    eventBus.on('pagerendered', (ev) => {
      try { keepImageRegions(pdfViewer.getPageView(ev.pageNumber - 1)); } catch (e) { console.warn('pdf image keep', e); }
    }, { signal });
    eventBus.on('pagechanging', (ev) => {
      if (!ready) return;
      current = ev.pageNumber;
      setPage(current, numPages);
      safeSetItem(pageKey, String(current));
    }, { signal });

    let uiManager = null;
    eventBus.on('annotationeditoruimanager', (ev) => { uiManager = ev.uiManager; }, { signal });
    const pagesInit = new Promise((resolve) => eventBus.on('pagesinit', resolve, { once: true, signal }));
    pdfViewer.setDocument(doc);
    linkService.setDocument(doc, null);
    await pagesInit;
    if (closed) throw new Error('superseded');

    const prefs = readViewPrefs();
    applyView(pdfViewer, host, prefs.view === 'scroll' ? 'scroll' : 'page');
    pdfViewer.spreadMode = SpreadMode.NONE;
    const scale = initialScaleValue(prefs.zoom);
    if (typeof scale === 'number') pdfViewer.currentScale = scale;
    else pdfViewer.currentScaleValue = scale;
    current = clampPage(current, numPages);
    pdfViewer.currentPageNumber = current;
    setPage(current, numPages);
    showZoom();
    ready = true;

    annotations = createPdfAnnotations({ pdfViewer, eventBus, container: host, numPages, uiManager: () => uiManager });

    const blocked = () => pdfViewer.annotationEditorMode > PDF_MODE.NONE || textSelected();
    host.addEventListener('click', (ev) => {
      if (blocked() || (ev.target instanceof Element && ev.target.closest('a, button, input, textarea, select'))) return;
      const r = host.getBoundingClientRect();
      const d = tapDirection(ev.clientX - r.left, r.width, rtl());
      // Turned after this click has finished bubbling: the turn takes the clicked page out of the
      // document, and the reading area's own tap handler would no longer see that it came from here.
      if (d !== 0) setTimeout(() => { if (!closed) turn(d, 'tap'); }, 0);
    }, { signal });
    attachSwipe(host, (d) => { if (!blocked()) turn(d, 'swipe'); }, rtl);

    const viewer = {
      kind: 'pdf',
      hooks: {
        next: () => (current < numPages ? go(current + 1) : false),
        prev: () => (current > 1 ? go(current - 1) : false),
        goto: (n) => go(n),
        first: () => go(1),
        last: () => go(numPages),
      },
      toc: [],
      search: createPdfSearch(doc),
      cleanup,
    };
    loadOutline(doc).then((toc) => {
      if (closed) return;
      viewer.toc = toc;
      emit('viewer-toc', { viewer, toc });
    }, (e) => console.warn('pdf outline', e));
    return viewer;
  } catch (e) {
    cleanup();
    throw e;
  }
}
