// Places in a book: the last reading place and the resume question, bookmarks, and the table of contents.
import { initResume } from './resume.js';
import { initBookmarks } from './bookmarks.js';
import { initToc } from './toc.js';

export { resume, saveResume, restoreResume, dismissResumeQuestion, resumeQuestionVisible, resumePending } from './resume.js';
export { updateBookmarkButton, renderScraps, isBookmarked } from './bookmarks.js';
export { renderToc } from './toc.js';

/** Wires the toolbar buttons and the resume prompt (once, at start). */
export function initPlaces() {
  initResume();
  initBookmarks();
  initToc();
}
