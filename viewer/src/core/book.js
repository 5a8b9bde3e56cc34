// The book the reader shows, kept in one place. Opening a book, the navigator's layout decisions and the
// continuous view change it through `setShownBook`, which announces every change ("book-changed"); every
// other module reads it through `shownBook`, whose fields cannot be assigned.
import { emit } from './events.js';

const EMPTY = {
  /** the manifest URL of the last load (a reload in place reads it) */
  manifestUrl: '',
  bookId: '',
  bookKey: '',
  language: '',
  /** "book" (the navigator), "audio", "divina" or "pdf" */
  kind: '',
  /** a navigator book's publication, its positions list, and its chapters (runs of equal hrefs) */
  publication: null,
  positions: [],
  chapters: [],
  direction: 'ltr',
  vertical: false,
  fixed: false,
  /** the viewer object of an audiobook, image sequence or PDF */
  viewer: null,
  /** turn hooks {next, prev, goto, first, last} of a viewer or the continuous view */
  hooks: null,
  /**
   * the continuous view while it shows: {currentPlace(), goToLocator(href, progression, fragment),
   * relayout(), redecorate(), destroy()}
   */
  continuous: null,
};

const state = { ...EMPTY };

/** The shown book, read only. */
export const shownBook = Object.freeze(Object.defineProperties({}, Object.fromEntries(
  Object.keys(EMPTY).map((key) => [key, { get: () => state[key], enumerable: true }]),
)));

/** The one way to change the shown book: the changed fields, announced as "book-changed" {changes}. */
export function setShownBook(changes) {
  const unknown = Object.keys(changes).filter((key) => !Object.hasOwn(EMPTY, key));
  if (unknown.length) throw new Error(`the shown book has no ${unknown.join(', ')}`);
  Object.assign(state, changes);
  emit('book-changed', { changes });
}
