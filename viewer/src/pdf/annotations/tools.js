// The annotation tools of the PDF viewer: highlighter, text, drawing and image on pdf.js's editor, with
// undo, redo, delete and per-tool settings, and the annotations kept per book (store.js).
import './tools.css';
import { AnnotationEditorParamsType as P } from '../pdfjs.js';
import { PDF_MODE } from '../rules.js';
import { createAnnotationStore } from './store.js';
import { downscaleImage } from './stamp.js';
import { pickImage } from '../../services/commands.js';
import { setStatus } from '../../services/status.js';
import { trackEvent } from '../../services/usage-events/index.js';

const $ = (id) => document.getElementById(id);
const NO_LAYER_TEXT = '이 쪽에는 이미지를 넣을 수 없습니다.';

export const START_SETTINGS = Object.freeze({
  highlightColor: '#ffe08a', highlightThickness: 12, textColor: '#222222', textSize: 10,
  inkColor: '#222222', inkThickness: 3, inkOpacity: 1,
});

// Settings input → [pdf.js parameter, setting name, value of the input].
const INPUTS = {
  'pdf-hl-thickness': [P.HIGHLIGHT_THICKNESS, 'highlightThickness', (el) => Number(el.value)],
  'pdf-hl-showall': [P.HIGHLIGHT_SHOW_ALL, null, (el) => el.checked],
  'pdf-text-color': [P.FREETEXT_COLOR, 'textColor', (el) => el.value],
  'pdf-text-size': [P.FREETEXT_SIZE, 'textSize', (el) => Number(el.value)],
  'pdf-ink-color': [P.INK_COLOR, 'inkColor', (el) => el.value],
  'pdf-ink-thickness': [P.INK_THICKNESS, 'inkThickness', (el) => Number(el.value)],
  'pdf-ink-opacity': [P.INK_OPACITY, 'inkOpacity', (el) => Number(el.value) / 100],
};

// pdf.js parameter → setting it changes (ink opacity comes as a percentage or a fraction).
const FROM_PDFJS = {
  [P.FREETEXT_SIZE]: ['textSize', (v) => v],
  [P.FREETEXT_COLOR]: ['textColor', (v) => v],
  [P.INK_COLOR]: ['inkColor', (v) => v],
  [P.INK_THICKNESS]: ['inkThickness', (v) => v],
  [P.INK_OPACITY]: ['inkOpacity', (v) => (v > 1 ? v / 100 : v)],
  [P.HIGHLIGHT_COLOR]: ['highlightColor', (v) => v],
  [P.HIGHLIGHT_THICKNESS]: ['highlightThickness', (v) => v],
};

// Range inputs with their settings and how their output shows the value.
const RANGES = [
  ['pdf-hl-thickness', 'highlightThickness', (v) => String(v)],
  ['pdf-text-size', 'textSize', (v) => String(v)],
  ['pdf-ink-thickness', 'inkThickness', (v) => String(v)],
  ['pdf-ink-opacity', 'inkOpacity', (v) => `${Math.round(v * 100)}%`],
];

/**
 * pdfViewer, eventBus: pdf.js's viewer and its bus; container: the `pdf-viewer` element; numPages;
 * uiManager(): the editor UI manager (announced by pdf.js when the document was set).
 */
export function createPdfAnnotations({ pdfViewer, eventBus, container, numPages, uiManager }) {
  const ac = new AbortController();
  const { signal } = ac;
  const ui = () => uiManager?.() ?? null;
  const settings = { ...START_SETTINGS };
  const editing = { hasSomethingToUndo: false, hasSomethingToRedo: false, hasSelectedEditor: false };
  let pointerDown = false;
  // A quiet moment ends a drawing session, so a stroke is stored without leaving the tool; never while
  // the pointer is still down, which would cut the stroke. A box being typed in is saved as it shows and
  // stays as it is.
  const store = createAnnotationStore({
    uiManager: ui, numPages, beforeSave: () => (pointerDown ? false : (endDrawing(), true)), redraw,
  });
  const tools = $('pdf-annot-tools');
  const params = $('pdf-annot-params');
  const mode = () => pdfViewer.annotationEditorMode;

  function showSettings() {
    for (const chip of params?.querySelectorAll('[data-color]') ?? []) {
      chip.classList.toggle('active', chip.getAttribute('data-color') === settings.highlightColor);
    }
    for (const [id, key, shown] of RANGES) {
      const input = $(id);
      if (!input) continue;
      input.value = String(key === 'inkOpacity' ? Math.round(settings[key] * 100) : settings[key]);
      const out = input.nextElementSibling;
      if (out?.tagName === 'OUTPUT') out.value = shown(settings[key]);
    }
    if ($('pdf-text-color')) $('pdf-text-color').value = settings.textColor;
    if ($('pdf-ink-color')) $('pdf-ink-color').value = settings.inkColor;
  }

  function refresh() {
    const m = mode();
    for (const b of tools?.querySelectorAll('[data-mode]') ?? []) {
      b.setAttribute('aria-pressed', String(Number(b.getAttribute('data-mode')) === m));
    }
    if ($('pdf-annot-undo')) $('pdf-annot-undo').disabled = !editing.hasSomethingToUndo;
    if ($('pdf-annot-redo')) $('pdf-annot-redo').disabled = !editing.hasSomethingToRedo;
    if ($('pdf-annot-delete')) $('pdf-annot-delete').disabled = !editing.hasSelectedEditor;
    const active = m > PDF_MODE.NONE;
    tools?.classList.toggle('annot-editing', active);
    if (params) {
      params.hidden = !active;
      for (const s of params.querySelectorAll('section[data-for]')) s.hidden = Number(s.getAttribute('data-for')) !== m;
    }
    showSettings();
  }

  function setMode(m) {
    pdfViewer.annotationEditorMode = { mode: m };
  }

  // pdf.js announces its own defaults when its editors start, and keeps a tool's defaults from one
  // document to the next; each viewer gives it the reader's start settings instead, once pdf.js can take
  // them (its first editor layer) and before any tool is used. What pdf.js announces before that is not
  // taken into the settings.
  let defaultsGiven = false;
  function giveDefaults() {
    const manager = ui();
    if (defaultsGiven || !manager || manager.hasSelection || !hasEditorLayer(manager)) return;
    defaultsGiven = true;
    const start = [[P.INK_COLOR, settings.inkColor], [P.INK_THICKNESS, settings.inkThickness],
      [P.INK_OPACITY, settings.inkOpacity], [P.FREETEXT_COLOR, settings.textColor], [P.FREETEXT_SIZE, settings.textSize],
      [P.HIGHLIGHT_COLOR, settings.highlightColor], [P.HIGHLIGHT_THICKNESS, settings.highlightThickness]];
    for (const [type, value] of start) manager.updateParams(type, value);
  }

  function hasEditorLayer(manager) {
    for (let p = 0; p < numPages; p++) if (manager.getLayer(p)) return true;
    return false;
  }

  function chooseTool(m) {
    setMode(mode() === m ? PDF_MODE.NONE : m);
    trackEvent('pdf_annot_mode', { mode: m });
  }

  async function addImage() {
    try {
      const picked = await pickImage();
      if (!picked) return;
      const url = await downscaleImage(picked);
      if (mode() !== PDF_MODE.STAMP) {
        setMode(PDF_MODE.STAMP);
        await new Promise((r) => setTimeout(r, 0));
      }
      const layer = ui()?.getLayer(pdfViewer.currentPageNumber - 1);
      if (!layer) { setStatus(NO_LAYER_TEXT); return; }
      layer.addNewEditor({ bitmapUrl: url });
      trackEvent('pdf_annot_stamp');
      store.scheduleSave();
      refresh();
    } catch (e) {
      console.error('stamp', e);
      setStatus(typeof e?.message === 'string' ? e.message : String(e));
    }
  }

  tools?.addEventListener('click', (ev) => {
    const btn = ev.target instanceof Element ? ev.target.closest('button') : null;
    if (!btn || !tools.contains(btn)) return;
    if (btn.hasAttribute('data-mode')) chooseTool(Number(btn.getAttribute('data-mode')));
    else if (btn.hasAttribute('data-color')) {
      settings.highlightColor = btn.getAttribute('data-color');
      ui()?.updateParams(P.HIGHLIGHT_COLOR, settings.highlightColor);
    } else if (btn.id === 'pdf-stamp-add') { addImage(); return; }
    else if (btn.id === 'pdf-annot-undo') ui()?.undo();
    else if (btn.id === 'pdf-annot-redo') ui()?.redo();
    else if (btn.id === 'pdf-annot-delete') ui()?.delete();
    store.scheduleSave();
    refresh();
  }, { signal });

  params?.addEventListener('input', (ev) => {
    const entry = INPUTS[ev.target?.id];
    if (!entry) return;
    const [type, key, read] = entry;
    const value = read(ev.target);
    if (key) settings[key] = value;
    ui()?.updateParams(type, value);
    showSettings();
    store.scheduleSave();
  }, { signal });

  eventBus.on('annotationeditorparamschanged', ({ details }) => {
    for (const [type, value] of details ?? []) {
      const into = FROM_PDFJS[type];
      if (into) { if (defaultsGiven) settings[into[0]] = into[1](value); }
      else if (type === P.HIGHLIGHT_FREE && $('pdf-hl-thickness')) $('pdf-hl-thickness').disabled = !value;
      else if (type === P.HIGHLIGHT_SHOW_ALL && $('pdf-hl-showall')) $('pdf-hl-showall').checked = !!value;
    }
    showSettings();
  }, { signal });
  eventBus.on('editingstateschanged', ({ details }) => {
    Object.assign(editing, details);
    refresh();
    store.scheduleSave();
  }, { signal });
  eventBus.on('annotationeditormodechanged', ({ mode: m }) => {
    if (m > PDF_MODE.NONE) giveDefaults();
    refresh();
    store.scheduleSave();
  }, { signal });
  eventBus.on('annotationeditorlayerrendered', ({ pageNumber }) => {
    giveDefaults();
    store.restorePage(pageNumber - 1);
  }, { signal });

  // pdf.js turns the strokes of a drawing session into an editor only when the session ends, on
  // whichever page it is drawn.
  function endDrawing() {
    try {
      for (let p = 0; p < numPages; p++) ui()?.getLayer(p)?.commitOrRemove();
    } catch (e) { console.warn('annots commit', e); }
  }
  // Leaving the page or the book ends the editing too: the box being typed in is committed.
  const commit = () => {
    try { ui()?.commitOrRemove(); } catch (e) { console.warn('annots commit', e); }
    endDrawing();
  };
  const saveAtOnce = () => { commit(); return store.saveNow(); };

  // A page whose own annotation a stored one stands for is drawn again without it, as pdf.js draws
  // pages again when its tools are switched on or off.
  function redraw(pageIndex) {
    try {
      pdfViewer.pdfDocument?.annotationStorage?.resetModifiedIds();
      pdfViewer.getPageView(pageIndex)?.toggleEditingMode(mode() > PDF_MODE.NONE);
      pdfViewer.update();
    } catch (e) { console.warn('annots redraw', pageIndex, e); }
  }
  eventBus.on('pagechanging', () => { saveAtOnce(); }, { signal });

  container.addEventListener('pointerdown', () => { pointerDown = true; }, { signal, capture: true });
  window.addEventListener('pointerup', () => { pointerDown = false; }, { signal, capture: true });
  window.addEventListener('pointercancel', () => { pointerDown = false; }, { signal, capture: true });
  container.addEventListener('pointerdown', (ev) => {
    if (mode() > PDF_MODE.NONE && ev.target instanceof Element && !ev.target.closest('.page')) ui()?.unselectAll();
  }, { signal });
  for (const type of ['pointerup', 'keyup', 'focusout']) {
    container.addEventListener(type, () => { if (mode() > PDF_MODE.NONE) store.scheduleSave(); }, { signal });
  }

  store.loaded.then(() => store.restorePage(pdfViewer.currentPageNumber - 1));
  giveDefaults();
  refresh();

  return {
    store,
    cleanup() {
      saveAtOnce().catch((e) => console.error('annots save', e));
      store.close();
      ac.abort();
      tools?.classList.remove('annot-editing');
      if (params) params.hidden = true;
      for (const b of tools?.querySelectorAll('[data-mode]') ?? []) b.setAttribute('aria-pressed', 'false');
    },
  };
}
