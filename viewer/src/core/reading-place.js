// Where the reader stands: the current place of the shown navigator book as a toolkit locator, with the
// first words on screen, so that a new layout can bring the same words back.
import { shownBook } from './book.js';
import { navigatorLocator, navigatorSettings, visibleFrame } from './navigator.js';
import { makeLocator } from './locator.js';
import { firstVisibleQuote } from './visible-text.js';

export function readingLocator() {
  const view = shownBook.continuous;
  if (view) {
    const place = view.currentPlace?.();
    if (!place) return null;
    const inChapter = shownBook.positions.filter((p) => p.href === place.href);
    const i = Math.min(inChapter.length - 1, Math.floor(place.progression * inChapter.length));
    return makeLocator({ href: place.href, progression: place.progression, position: inChapter[i]?.locations?.position });
  }
  const cur = navigatorLocator();
  const frame = visibleFrame();
  if (!cur || !frame) return null;
  const scrolled = !!navigatorSettings()?.scroll && !shownBook.vertical;
  let progression = 0;
  try {
    const doc = frame.contentDocument;
    const el = doc.scrollingElement || doc.documentElement;
    if (scrolled) {
      progression = el.scrollHeight ? Math.min(1, Math.max(0, el.scrollTop / el.scrollHeight)) : 0;
    } else {
      const overflow = el.scrollWidth - frame.contentWindow.innerWidth;
      progression = overflow > 0 ? Math.min(1, Math.max(0, Math.abs(el.scrollLeft) / overflow)) : 0;
    }
  } catch { /* a frame of another origin: progression stays 0 */ }
  // The first words on screen name the place exactly, whatever the layout does to offsets.
  let quote = null;
  try {
    quote = firstVisibleQuote(frame.contentWindow, scrolled ? 'down' : 'sideways');
  } catch (e) { console.warn('first visible text', e); }
  return makeLocator({
    href: cur.href, type: cur.type, progression, position: cur.locations?.position, cssSelector: quote?.cssSelector, text: quote?.text,
  });
}
