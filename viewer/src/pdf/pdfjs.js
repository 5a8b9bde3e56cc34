// The one place that loads pdf.js: its display layer, its viewer components and their stylesheet, the
// worker's location and the data files the build ships beside the page.
import * as pdfjsLib from 'pdfjs-dist/legacy/build/pdf.mjs';
import {
  EventBus, PDFLinkService, PDFViewer, LinkTarget, ScrollMode, SpreadMode,
} from 'pdfjs-dist/legacy/web/pdf_viewer.mjs';
import 'pdfjs-dist/legacy/web/pdf_viewer.css';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import { PDFJS_DATA_DIR, IMAGES_DIR } from './files.js';

pdfjsLib.GlobalWorkerOptions.workerSrc = workerUrl;

const dataUrl = (dir) => new URL(`/${PDFJS_DATA_DIR}/${dir}/`, location.href).href;

/** Where the viewer's annotation layer finds the icons of a document's notes ("annotation-note.svg"). */
export const IMAGES_URL = dataUrl(IMAGES_DIR);

export const RANGE_CHUNK_BYTES = 1024 * 1024;

/** What every document is opened with: where pdf.js finds its character maps, fonts and decoders. */
export const DOCUMENT_OPTIONS = Object.freeze({
  cMapUrl: dataUrl('cmaps'),
  cMapPacked: true,
  standardFontDataUrl: dataUrl('standard_fonts'),
  wasmUrl: dataUrl('wasm'),
  iccUrl: dataUrl('iccs'),
  rangeChunkSize: RANGE_CHUNK_BYTES,
  // The window's policy allows no eval; asking would only log a violation.
  isEvalSupported: false,
  enableXfa: false,
});

export const {
  getDocument, PDFDataRangeTransport, AnnotationEditorType, AnnotationEditorParamsType, PasswordException,
} = pdfjsLib;
export { EventBus, PDFLinkService, PDFViewer, LinkTarget, ScrollMode, SpreadMode };
