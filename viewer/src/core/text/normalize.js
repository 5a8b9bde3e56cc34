// Text of a chapter as people read it: white space collapsed, with a map back to the source offsets so
// that what is found in the collapsed text can be turned into a DOM range again. Highlights, search
// marks and the read-aloud sentence all find their text this way.

const NON_BLANK_RUN = /\S+/g;

/**
 * Collapses white space: runs between two non-blank characters become one separator, a line feed when
 * one of `breaks` (source offsets) lies after the first and up to and including the second, else a blank;
 * nothing before the first or after the last non-blank character.
 * `map[i]` is the source offset of result character i (a separator maps to the first blank of its run,
 * or to the next character when there was no blank).
 */
export function normalizeText(text, breaks) {
  const src = String(text ?? '');
  // Whole runs of non-blank characters are copied at once; a break inside a run splits it.
  const brk = breaks && breaks.size ? [...breaks].filter(Number.isInteger).sort((a, b) => a - b) : [];
  const parts = [];
  const map = [];
  let last = -1;
  let p = 0;
  NON_BLANK_RUN.lastIndex = 0;
  for (let m = NON_BLANK_RUN.exec(src); m; m = NON_BLANK_RUN.exec(src)) {
    const end = m.index + m[0].length;
    for (let i = m.index; i < end;) {
      if (last >= 0) {
        while (p < brk.length && brk[p] <= last) p++;
        const lineBreak = p < brk.length && brk[p] <= i;
        const gap = i > last + 1;
        if (gap || lineBreak) {
          parts.push(lineBreak ? '\n' : ' ');
          map.push(gap ? last + 1 : i);
        }
      }
      let q = p;
      while (q < brk.length && brk[q] <= i) q++;
      const stop = q < brk.length && brk[q] < end ? brk[q] : end;
      parts.push(src.slice(i, stop));
      for (let k = i; k < stop; k++) map.push(k);
      last = stop - 1;
      i = stop;
    }
  }
  return { text: parts.join(''), map };
}

/**
 * Maps [start, end) of consecutive text runs joined together back to the runs: a function of (start,
 * end) answering {startNode, startOffset, endNode, endOffset} (indices into `lengths`), or null.
 * Built once per frame so that many spans are mapped by binary search.
 */
export function textRangeMapper(lengths) {
  const ends = new Array(lengths.length);
  let total = 0;
  for (let i = 0; i < lengths.length; i++) { total += lengths[i]; ends[i] = total; }
  // first index whose end satisfies `ok`
  const first = (ok) => {
    let lo = 0;
    let hi = ends.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ok(ends[mid])) hi = mid; else lo = mid + 1;
    }
    return lo;
  };
  return (start, end) => {
    if (!(start >= 0) || !(end <= total) || !(start < end)) return null;
    const s = first((e) => e > start);
    const e = first((x) => x >= end);
    if (s >= ends.length || e >= ends.length) return null;
    const base = (i) => ends[i] - lengths[i];
    return { startNode: s, startOffset: start - base(s), endNode: e, endOffset: end - base(e) };
  };
}

/** [start, end) over the joined text of runs with these lengths, as run indices and offsets; or null. */
export function mapTextRange(lengths, start, end) {
  return textRangeMapper(lengths)(start, end);
}

/** Lower case that keeps every offset where it was (a few letters lower-case to two characters). */
function lowerKeepingOffsets(s) {
  const lower = s.toLowerCase();
  if (lower.length === s.length) return lower;
  let out = '';
  for (const c of s) {
    const l = c.toLowerCase();
    out += l.length === c.length ? l : c;
  }
  return out;
}

/** Case-insensitive occurrences of `query`, left to right without overlap, at most `limit`. */
export function findOccurrences(text, query, limit = 200) {
  const q = lowerKeepingOffsets(String(query ?? ''));
  if (!q) return [];
  const t = lowerKeepingOffsets(String(text ?? ''));
  const out = [];
  for (let i = t.indexOf(q); i >= 0 && out.length < limit; i = t.indexOf(q, i + q.length)) {
    out.push({ start: i, end: i + q.length });
  }
  return out;
}

/**
 * Offset of `needle` in `text`, preferring the occurrence whose neighbours equal `before` and `after`
 * (each cut off where the text ends); the first occurrence when no context is given or none matches;
 * -1 when the needle does not occur.
 */
export function findWithContext(text, needle, before, after) {
  if (!needle) return -1;
  const first = text.indexOf(needle);
  if (first < 0 || (!before && !after)) return first;
  for (let i = first; i >= 0; i = text.indexOf(needle, i + 1)) {
    const okBefore = !before || text.slice(Math.max(0, i - before.length), i) === before.slice(Math.max(0, before.length - i));
    const endAt = i + needle.length;
    const okAfter = !after || text.slice(endAt, endAt + after.length) === after.slice(0, text.length - endAt);
    if (okBefore && okAfter) return i;
  }
  return first;
}
