// Module state of the reader, set by an open and read by layout, turning and the later reader parts.

export const reader = {
  manifestUrl: '',
  bookId: '',
  bookKey: '',
  language: '',
  kind: '',
  /** the Readium navigator (EPUB and web publications) */
  nav: null,
  /** the viewer object of audiobooks, image sequences and PDF */
  viewer: null,
  /** turn hooks {next, prev, goto, first, last} of a viewer or the continuous view */
  hooks: null,
  publication: null,
  positions: [],
  direction: 'ltr',
  vertical: false,
  fixed: false,
  /** the continuous view, when active (built by the continuous-scroll part) */
  cont: null,
  /** a locator to go to after a reload in place */
  pendingLocator: null,
};

export const $ = (id) => document.getElementById(id);

/** The first navigator frame with a width that is not hidden. */
export function visibleFrame(root = document.getElementById('reader-container')) {
  if (!root) return null;
  for (const f of root.querySelectorAll('iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden') return f;
  }
  return null;
}
