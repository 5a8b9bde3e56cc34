// The chapter texts the continuous view keeps between measuring and showing: read once and kept while
// they fit under a bound of characters, the least recently asked for let go beyond it (and read again
// when asked for once more). Kept without a bound, a small book of many chapters each just under the
// page's size bound (text that compresses a thousandfold) held gigabytes for the life of the view.

/** Characters of chapter text kept at most. */
export const KEPT_TEXT_CHARS = 64 * 1024 * 1024;

/**
 * `read(i)` gives chapter i's text (a promise; a string, or anything else for a chapter without one).
 * Gives `text(i)`, the promise of chapter i's text, and `full()`, whether a text has had to be let go
 * (reading further ahead would only let go of texts read before).
 */
export function createChapterTexts(read, maxChars = KEPT_TEXT_CHARS) {
  // Promises in the order last asked for; the sizes of those that have come.
  const kept = new Map();
  const sizes = new Map();
  let held = 0;
  let overflowed = false;

  function letGo() {
    for (const i of kept.keys()) {
      if (held <= maxChars) return;
      // Still on its way, or holding nothing.
      if (!sizes.get(i)) continue;
      overflowed = true;
      held -= sizes.get(i);
      sizes.delete(i);
      kept.delete(i);
    }
  }

  function text(i) {
    let promise = kept.get(i);
    if (promise) {
      kept.delete(i);
      kept.set(i, promise);
      return promise;
    }
    promise = Promise.resolve(read(i)).then((t) => {
      if (kept.get(i) === promise) {
        const size = typeof t === 'string' ? t.length : 0;
        sizes.set(i, size);
        held += size;
        letGo();
      }
      return t;
    });
    kept.set(i, promise);
    return promise;
  }

  return { text, full: () => overflowed };
}
