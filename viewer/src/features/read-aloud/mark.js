// The spoken sentence is marked with the frame's own highlight registry under the name "tts": the book's
// document is never changed (only the highlight rules are added once), and a new mark replaces the old one
// even when it lies in another frame.

let markedWindow = null;

export function clearMark() {
  try { markedWindow?.CSS?.highlights?.delete('tts'); } catch { /* frame gone */ }
  markedWindow = null;
}

/** Marks `range` in frame `w`; frames without the registry are read without a mark. */
export function paintMark(w, range, ensureRules) {
  clearMark();
  if (!w || !range) return;
  try {
    const registry = w.CSS?.highlights;
    const Highlight = w.Highlight;
    if (!registry || !Highlight) return;
    ensureRules(w.document);
    registry.set('tts', new Highlight(range));
    markedWindow = w;
  } catch { /* the registry refused it: reading goes on unmarked */ }
}

export const browserMark = { paint: paintMark, clear: clearMark };
