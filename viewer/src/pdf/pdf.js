// The PDF module, loaded when the first PDF book opens (its own chunk, with pdf.js).
import './pdf.css';

export { initPdfViewer } from './viewer.js';
export { loadOutline } from './outline.js';
export { createPdfSearch } from './search.js';
export { forceCanvasAlpha, boostDevicePixelRatio } from './platform.js';
export { PDF_L10N } from './l10n.js';
export { parseZoomInput, RANGE_MIN_BYTES, PDF_MODE } from './rules.js';
export { createPdfAnnotations } from './annotations/tools.js';
