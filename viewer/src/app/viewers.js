// The viewers of the other book kinds, by kind ("audio", "divina", "pdf"): each loads its module on first
// use (a chunk of its own) and builds its viewer from the open's options. A kind without a viewer is
// refused as unsupported.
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
