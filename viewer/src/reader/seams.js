// Hooks of the reader parts that come later (page numbers, continuous view, bookmarks and resume,
// highlights, search, read-aloud, media and PDF viewers). The reader calls them at the right places
// already; each part replaces its group here with the real behaviour.
import { reader } from './state.js';

// Page numbers. Until screens are measured, a page is a position of the positions list.
export const pages = {
  cancelCounting() {},
  buildChapterList() {},
  startCounting() {},
  recordScreens() {},
  measureScreens() {},
  refreshPageDisplay(setPage) {
    const loc = reader.nav?.currentLocator;
    const total = reader.positions.length;
    if (loc && total) setPage(loc.locations?.position ?? 1, total, true);
  },
  totalPages: () => reader.positions.length,
  jumpToPage(n, goTo) {
    const list = reader.positions;
    if (!list.length) return;
    const i = Math.min(list.length, Math.max(1, Math.round(n))) - 1;
    goTo(list[i]);
  },
};

// The continuous view; until it exists, entering answers false and the navigator scrolls instead.
export const continuous = {
  enterContinuousScroll: () => false,
  leaveContinuousScroll: async () => {},
};

export const resume = {
  readStored() {},
  askResume() {},
  dismissResumeQuestion() {},
  saveResume() {},
  updateBookmarkButton() {},
  keepToc() {},
};

export const highlights = {
  installFrameGestures() {},
  blockSelection() {},
  paintHighlights() {},
  loadAndList() {},
  menuShown: () => !document.getElementById('highlight-menu')?.hidden,
  closeHighlightMenu() { const m = document.getElementById('highlight-menu'); if (m) m.hidden = true; },
  contextMenuRecent: () => false,
};

export const search = {
  cancel() {
    const panel = document.getElementById('search-panel');
    if (panel) panel.hidden = true;
    document.getElementById('search-list')?.replaceChildren();
  },
};

export const readAloud = {
  idle: () => true,
  stop() {},
};

/** The viewers of the other book kinds; until they exist such a book is refused as unsupported. */
export const viewers = {
  async create(kind) {
    throw new Error(`Unsupported frame mediatype ${kind}`);
  },
};
