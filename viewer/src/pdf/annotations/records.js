// The stored annotation document: pdf.js's serialised editors, self-contained, one JSON array for the
// whole PDF. Pure rules: cleaning a record, grouping by page and putting the document together.
import { PDF_MODE } from '../rules.js';
import { isBeingTyped, asTyped } from './typing.js';

const DROPPED_KEYS = ['id', 'structTreeParentId', 'isClone', 'isCopy', 'popupRef'];

function plain(value) {
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) return Array.from(value);
  if (Array.isArray(value)) return value.map(plain);
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = plain(v);
    return out;
  }
  return value;
}

/** A record without pdf.js's per-session keys and with every typed array as a plain array. */
export function cleanEditorData(record) {
  const out = plain(record);
  for (const k of DROPPED_KEYS) delete out[k];
  return out;
}

/**
 * A stored record as pdf.js takes it back: JSON has no NaN (pdf.js marks the start of each ink line
 * with NaN control points), so nulls among the numbers of a list are NaN again.
 */
export function reviveRecord(value) {
  if (Array.isArray(value)) {
    const numeric = value.some((v) => typeof v === 'number') && value.every((v) => v === null || typeof v === 'number');
    return numeric ? value.map((v) => (v === null ? NaN : v)) : value.map(reviveRecord);
  }
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = reviveRecord(v);
    return out;
  }
  return value;
}

export function pageIndexOf(record) {
  const n = Number(record?.pageIndex);
  return Number.isInteger(n) && n >= 0 ? n : null;
}

/** Page index → its records, pages in order of first appearance; records without a valid page are left out. */
export function groupByPage(records) {
  const map = new Map();
  for (const r of records) {
    const p = pageIndexOf(r);
    if (p === null) continue;
    if (!map.has(p)) map.set(p, []);
    map.get(p).push(r);
  }
  return map;
}

/**
 * The stored record of one editor, or null. Highlights keep pdf.js's ordinary form; every other editor
 * the form pdf.js copies with, which carries its drawing (an image stamp its picture); a free-text box
 * being typed in is taken as it shows. An annotation of the PDF itself that the reader has not changed
 * gives null: the file still draws it. A changed one, or the copy that stands for it (`ownId`), carries
 * the id of the PDF's annotation as `annotationElementId`, so that the original is hidden where the
 * record is put back.
 */
export function serializeEditor(editor, ownId = editor?.annotationElementId) {
  if (editor?.annotationElementId && editor.serialize(false) === null) return null;
  const data = editor.serialize(editor.mode !== PDF_MODE.HIGHLIGHT && editor.editorType !== 'highlight');
  if (!data || typeof data !== 'object' || typeof data.annotationType !== 'number') return null;
  const record = cleanEditorData(isBeingTyped(editor) ? asTyped(editor, data) : data);
  // pdf.js reads a free-text box's colour from its style on screen; a box on a page that is out of the
  // document (the one-page view keeps only the page shown) has none, and would be stored black.
  if (record.annotationType === PDF_MODE.FREETEXT && editor.div && !editor.div.isConnected) {
    const rgb = rgbOf(editor.color);
    if (rgb) record.color = rgb;
  }
  if (typeof ownId === 'string' && ownId) record.annotationElementId = ownId;
  return record;
}

/** "#rrggbb" or "#rgb" as [r, g, b]; null for anything else. */
export function rgbOf(hex) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(typeof hex === 'string' ? hex.trim() : '');
  if (!m) return null;
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d) : m[1].match(/../g);
  return digits.map((d) => parseInt(d, 16));
}

/**
 * The document to store.
 * - pageCount: pages of the PDF, or 0 when the editors cannot be read (then the pending records are it);
 * - pending: page → records not on the page yet; restoring: pages being rebuilt now;
 * - saved: page → records the stored document holds (what a page falls back to);
 * - editorsOf(page): the page's live editors; serialize(editor): its record or null.
 * A page being rebuilt keeps what is stored; a page whose editors cannot be serialised keeps what is
 * stored too; otherwise the live editors come first and records that failed to rebuild are carried.
 */
export function collectDocument({ pageCount, pending, restoring, saved, editorsOf, serialize = serializeEditor }) {
  if (!pageCount) return [...pending.values()].flat();
  const out = [];
  for (let p = 0; p < pageCount; p++) {
    if (restoring.has(p)) { out.push(...(saved.get(p) ?? pending.get(p) ?? [])); continue; }
    let live;
    try {
      live = [];
      for (const editor of editorsOf(p)) {
        const rec = serialize(editor);
        if (rec) live.push(rec);
      }
    } catch (e) {
      console.error('annots serialize', p, e);
      out.push(...(saved.get(p) ?? []));
      continue;
    }
    out.push(...live, ...(pending.get(p) ?? []));
  }
  return out;
}
