// What the reader asks of the features that come later (page numbers, continuous view, bookmarks and
// resume, highlights, read-aloud, the media and PDF viewers). Everything a feature only needs to hear
// about comes to it as an event (events.js); these are the questions and commands the reader itself puts
// to a feature. Each feature replaces its group here with its own module.

// Page numbers: measured screens per chapter (pages/).
export { pages } from '../features/pages/index.js';

// The continuous view of reflowable books (continuous/).
export { continuous } from '../features/continuous/index.js';

// Bookmarks, the resume question and the table of contents (places/).
export { resume } from '../features/places/resume.js';

// Highlights: the menu and the frames' context menus (highlights/).
export { highlights } from '../features/highlights/index.js';

// Read-aloud (read-aloud/): it stops itself on book-clear and layout-change.
export { readAloud } from '../features/read-aloud/index.js';

// The viewers of the other book kinds, by kind ("audio", "divina", "pdf"): each loads its module on
// first use and builds its viewer from the open's options. A kind without a viewer is refused as
// unsupported.
const viewerFactories = {
  pdf: (options) => import('../pdf/pdf.js').then((m) => m.initPdfViewer(options)),
  audio: (options) => import('../media/audio-viewer.js').then((m) => m.createAudioViewer(options)),
  divina: (options) => import('../media/divina-viewer.js').then((m) => m.createDivinaViewer(options)),
};

export const viewers = {
  async create(kind, options) {
    const make = viewerFactories[kind];
    if (!make) throw new Error(`Unsupported frame mediatype ${kind}`);
    return make(options);
  },
};
