// Names shared by the page and its build: where the pdf.js data files and the worker are served.
export const PDFJS_DATA_DIR = 'pdfjs';
/** The folder under PDFJS_DATA_DIR with the icons of a document's own notes. */
export const IMAGES_DIR = 'images';
export const WORKER_FILE = 'assets/pdf.worker.min-BmVo14Nb.mjs';
