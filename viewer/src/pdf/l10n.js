// pdf.js's viewer asks a localisation service for its own texts; the reader shows none of them, so this
// one answers with pdf.js's fallback text and translates nothing.
export const PDF_L10N = Object.freeze({
  getLanguage: () => 'ko',
  getDirection: () => 'ltr',
  get: async (_ids, _args, fallback) => fallback ?? '',
  translate: async () => {},
  translateOnce: async () => {},
  pause() {},
  resume() {},
  destroy: async () => {},
});
