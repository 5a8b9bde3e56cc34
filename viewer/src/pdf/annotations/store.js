// Keeping a PDF's annotations on the native side: loading them once, rebuilding each page's records when
// its editor layer appears, and saving the whole document 800 ms after the last change.
import { cleanEditorData, groupByPage, collectDocument, serializeEditor } from './records.js';
import { rebuildEditor, hideOwnAnnotation } from './restore.js';
import { isApp, annotsLoad, annotsSave } from '../../services/commands.js';
import { setStatus } from '../../services/status.js';

export const SAVE_DELAY_MS = 800;
export const SAVE_FAILED_TEXT = '주석을 저장하지 못했습니다.';

/** The stored text as a list of cleaned records; throws when it is not a JSON array. */
export function parseStored(text) {
  if (text === null || text === undefined || text === '') return [];
  const list = JSON.parse(text);
  if (!Array.isArray(list)) throw new Error('stored annotations are not a list');
  return list.filter((r) => r && typeof r === 'object' && !Array.isArray(r)).map(cleanEditorData);
}

/** The status text of a refused save: the fixed text, followed by the program's own reason when it gives one. */
export function saveFailureText(error) {
  const reason = typeof error === 'string' ? error : error?.message;
  return typeof reason === 'string' && /[\uAC00-\uD7A3]/.test(reason) ? `${SAVE_FAILED_TEXT} ${reason}` : SAVE_FAILED_TEXT;
}

/**
 * uiManager(): pdf.js's editor UI manager, or null; numPages: the page count.
 * io: {load, save} (the program's commands; tests pass their own), enabled: whether storage is used;
 * beforeSave(): runs before a scheduled save, false puts the save off for another wait;
 * redraw(pageIndex): the page's drawing is to be made again (one of the PDF's own annotations was hidden).
 */
export function createAnnotationStore({
  uiManager, numPages, io = { load: annotsLoad, save: annotsSave }, enabled = isApp, beforeSave = () => true,
  redraw = () => {},
}) {
  let lastSaved = [];
  let lastSavedText = '[]';
  let saved = new Map();
  let pending = new Map();
  const restoring = new Set();
  let allowed = false;
  let timer = 0;
  let closed = false;
  let isLoaded = false;
  // Editor → the PDF's own annotation its record stands for, kept through every later save.
  const standsFor = new WeakMap();

  const loaded = (async () => {
    if (!enabled) return;
    try {
      lastSaved = parseStored(await io.load());
      lastSavedText = JSON.stringify(lastSaved);
      saved = groupByPage(lastSaved);
      pending = groupByPage(lastSaved);
      allowed = true;
    } catch (e) {
      // Never overwrite a document this page could not read.
      console.warn('annots load skipped', e);
    } finally {
      isLoaded = true;
    }
  })();

  async function restorePage(pageIndex) {
    const ui = uiManager();
    const layer = ui?.getLayer(pageIndex);
    const records = pending.get(pageIndex);
    if (restoring.has(pageIndex) || !records?.length || !layer) return;
    restoring.add(pageIndex);
    const failed = [];
    let hidden = false;
    try {
      for (const record of records) {
        try {
          const editor = await rebuildEditor(layer, record);
          const own = record.annotationElementId;
          if (typeof own === 'string' && own) {
            standsFor.set(editor, own);
            if (await hideOwnAnnotation(ui, layer, own, pageIndex)) hidden = true;
          }
        } catch (e) {
          console.error('annots restore', pageIndex, e);
          failed.push(record);
        }
      }
    } finally {
      if (failed.length) pending.set(pageIndex, failed); else pending.delete(pageIndex);
      restoring.delete(pageIndex);
    }
    if (!layer.isEmpty && layer.div) layer.div.hidden = false;
    if (hidden) redraw(pageIndex);
  }

  function collect() {
    const ui = uiManager();
    return collectDocument({
      pageCount: ui ? numPages : 0,
      pending, restoring, saved,
      editorsOf: (p) => ui.getEditors(p),
      serialize: (editor) => serializeEditor(editor, standsFor.get(editor)),
    });
  }

  async function saveNow() {
    clearTimeout(timer);
    // Collect at once when possible: the viewer may be taken down right after this call.
    if (!isLoaded) await loaded;
    if (!allowed) return;
    const doc = collect();
    const text = JSON.stringify(doc);
    if (text === lastSavedText) return;
    try {
      await io.save(text);
      lastSaved = doc;
      lastSavedText = text;
      saved = groupByPage(doc);
    } catch (e) {
      console.error('annots save', e);
      setStatus(saveFailureText(e));
    }
  }

  function scheduleSave() {
    if (closed) return;
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (!beforeSave()) { scheduleSave(); return; }
      saveNow().catch((e) => console.error('annots save', e));
    }, SAVE_DELAY_MS);
  }

  return {
    loaded,
    restorePage: (p) => loaded.then(() => restorePage(p)),
    scheduleSave,
    saveNow,
    close() { closed = true; clearTimeout(timer); },
    get lastSaved() { return lastSaved; },
  };
}
