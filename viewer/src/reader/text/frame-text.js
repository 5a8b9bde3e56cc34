// The readable text of a frame document with the way back from a span of it to a DOM range: every text
// node under the body in document order, their joined text collapsed by normalizeText.
import { normalizeText, textRangeMapper } from './normalize.js';

/**
 * {nodes, text, normalized: {text, map}, rangeOf(start, end)}: `rangeOf` turns [start, end) of the
 * normalised text into a DOM Range of the document (null when it cannot).
 */
export function frameText(doc, breaks) {
  const body = doc?.body;
  const nodes = [];
  const lengths = [];
  let joined = '';
  if (body) {
    const walker = doc.createTreeWalker(body, 4 /* NodeFilter.SHOW_TEXT */);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      nodes.push(n);
      lengths.push(n.length);
      joined += n.data;
    }
  }
  const normalized = normalizeText(joined, breaks);
  const mapper = textRangeMapper(lengths);
  return {
    nodes,
    text: joined,
    normalized,
    /** A DOM Range over [start, end) of the source (joined) text. */
    sourceRange(start, end) {
      const m = mapper(start, end);
      if (!m) return null;
      try {
        const r = doc.createRange();
        r.setStart(nodes[m.startNode], m.startOffset);
        r.setEnd(nodes[m.endNode], m.endOffset);
        return r;
      } catch {
        return null;
      }
    },
    /** A DOM Range over [start, end) of the normalised text. */
    rangeOf(start, end) {
      const { map } = normalized;
      if (!(start >= 0) || !(end <= map.length) || !(start < end)) return null;
      return this.sourceRange(map[start], map[end - 1] + 1);
    },
  };
}
