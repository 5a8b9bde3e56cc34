// Places in a book: the last reading place and the resume question, bookmarks, and the table of contents.
import { startResume, restoreResume, resumeQuestionVisible } from './resume.js';
import { startBookmarks } from './bookmarks.js';
import { startToc } from './toc.js';

/**
 * Wires the toolbar buttons and the resume question (once, at start). `panels` opens the panels, `pages`
 * names pages, `continuousChosen()` says the continuous view is chosen. Returns what others ask of places.
 */
export function startPlaces({ panels, pages, continuousChosen }) {
  startResume({ pages, continuousChosen });
  startBookmarks({ panels, pages });
  startToc({ panels });
  return { restoreResume, resumeQuestionVisible };
}
