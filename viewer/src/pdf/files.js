// Names shared by the page and its build: where the pdf.js data files and the worker are served.
export const PDFJS_DATA_DIR = 'pdfjs';
export const WORKER_FILE = 'assets/pdf.worker.min-BmVo14Nb.mjs';
