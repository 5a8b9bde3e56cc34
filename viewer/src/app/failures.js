// The status line's failures while a book is read. A failure stays while the reader reads on where it
// left them (the book put back after a failed open included) and goes once they turn or jump; a
// chapter that could not be read says so whenever the reader comes to it, also when its frame was
// made ahead, before they got there.
import { on } from '../core/events.js';
import { navigatorLocator } from '../core/navigator.js';
import { setStatus, clearFailure } from '../services/status.js';

const chapterOf = (href) => String(href ?? '').split('#')[0];

/** Starts following the reader (once, at start); `loading()` answers whether a load is under way. */
export function startFailureTexts(loading) {
  // The shown book's chapters that could not be read, by href: the text each shows.
  const unreadable = new Map();
  const showUnreadable = (href) => {
    const text = unreadable.get(chapterOf(href));
    if (text) setStatus(text);
  };
  on('book-clear', () => unreadable.clear());
  // A load's own return to its place is no move of the reader's.
  on('move-start', () => { if (!loading()) clearFailure(); });
  on('chapter-unreadable', ({ href, text }) => {
    unreadable.set(chapterOf(href), text);
    if (chapterOf(navigatorLocator()?.href) === chapterOf(href)) setStatus(text);
  });
  on('position-changed', ({ locator }) => showUnreadable(locator?.href));
  // The load's "완료" is written once the book is placed: a first chapter that failed says so after it.
  on('book-placed', () => showUnreadable(navigatorLocator()?.href));
}
