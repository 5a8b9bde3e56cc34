// The readable text of a frame document with the way back from a span of it to a DOM range: every text
// node under the body in document order, their joined text collapsed by normalizeText.
import { normalizeText, textRangeMapper } from './normalize.js';

/** Every text node under the body, in document order. */
function bodyTextNodes(doc) {
  const nodes = [];
  const body = doc?.body;
  if (!body) return nodes;
  const walker = doc.createTreeWalker(body, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  return nodes;
}

/**
 * {nodes, text, normalized: {text, map}, rangeOf(start, end)}: `rangeOf` turns [start, end) of the
 * normalised text into a DOM Range of the document (null when it cannot). `textNodes` replaces the body's
 * text nodes when a caller reads only part of them (read-aloud leaves out scripts and styles).
 */
export function frameText(doc, breaks, textNodes) {
  const nodes = textNodes ?? bodyTextNodes(doc);
  const lengths = nodes.map((n) => n.length);
  const joined = nodes.map((n) => n.data).join('');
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
