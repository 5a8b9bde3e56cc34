// Putting a stored record back on its page: it becomes an editor of its own (the copy form carries all
// it needs), outside the undo history, exactly where it was stored; a record that stands for one of the
// PDF's own annotations hides that one, as pdf.js does when a copy of an annotation takes its place.
import { PDF_MODE } from '../rules.js';
import { reviveRecord } from './records.js';

// Editors put back whose arrival is still to be kept out of the undo history.
const putBack = new WeakSet();

/**
 * Keeps the arrival of `editor` on `layer` out of pdf.js's undo history: what is put back when a book
 * opens is not the reader's doing, and undoing it would delete a stored annotation. pdf.js records a
 * new editor when it is added (a drawing, a highlight) or, for an image, once its picture has loaded,
 * always through the layer; that one record is left out.
 */
export function keepOutOfHistory(layer, editor) {
  if (!Object.hasOwn(layer, 'addUndoableEditor')) {
    const record = layer.addUndoableEditor;
    layer.addUndoableEditor = function addUndoableEditor(added) {
      if (putBack.delete(added)) return undefined;
      return record.call(this, added);
    };
  }
  putBack.add(editor);
}

/**
 * Moves an editor so that its rectangle in PDF coordinates starts at `rect` again. pdf.js draws a
 * free-text copy one font size higher than its record (a new box puts its first line under the
 * pointer), so without this a note would climb by its font size at every opening.
 */
export function keepAt(editor, rect) {
  const now = editor.getPDFRect?.();
  const [pageWidth, pageHeight] = editor.pageDimensions ?? [];
  if (!Array.isArray(rect) || !Array.isArray(now) || !(pageWidth > 0) || !(pageHeight > 0)) return;
  const dx = rect[0] - now[0];
  const dy = rect[1] - now[1];
  if (!Number.isFinite(dx) || !Number.isFinite(dy) || (Math.abs(dx) < 1e-6 && Math.abs(dy) < 1e-6)) return;
  // The editor's place is a fraction of the page from its top left; PDF coordinates grow upwards.
  editor.x += dx / pageWidth;
  editor.y -= dy / pageHeight;
  editor.fixAndSetPosition();
}

/**
 * Hides the PDF's own annotation `id` on this layer's page. While a tool is active pdf.js has made it an
 * editor, which is deleted; otherwise it is marked deleted the way pdf.js marks the original of an
 * annotation moved to another page, so the page is drawn without it and no tool brings it back.
 * Returns true when the page's drawing has to be made again.
 */
export async function hideOwnAnnotation(ui, layer, id, pageIndex) {
  if (ui.isDeletedAnnotationElement?.(id)) return false;
  const live = [...ui.getEditors(pageIndex)].find((e) => e.annotationElementId === id);
  if (live) {
    live.remove();
    return false;
  }
  const editable = layer.getEditableAnnotation?.(id);
  if (!editable) return false;
  const original = await layer.deserialize(editable);
  if (!original || ui.isDeletedAnnotationElement(id)) return false;
  ui.addDeletedAnnotationElement(original);
  original.constructor.deleteAnnotationElement(original);
  editable.hide();
  editable.updateEdited?.({ deleted: true });
  return true;
}

/**
 * The editor rebuilt from `record` and added to `layer`, or an exception. The id of the PDF's own
 * annotation that a record stands for is left out of what pdf.js is given: the copy is an annotation
 * of its own.
 */
export async function rebuildEditor(layer, record) {
  const { annotationElementId: _standsFor, ...data } = reviveRecord(record);
  if (record.annotationType !== PDF_MODE.HIGHLIGHT) data.isCopy = true;
  const editor = await layer.deserialize(data);
  if (!editor) throw new Error('no editor from record');
  // Marked as a clone, pdf.js does not move the copy aside the way it moves a pasted one.
  editor.isClone = true;
  keepOutOfHistory(layer, editor);
  layer.addOrRebuild(editor);
  if (record.annotationType === PDF_MODE.FREETEXT) keepAt(editor, data.rect);
  return editor;
}
