// The arithmetic of page numbers: screens counted per chapter, estimates for chapters not yet counted,
// pages of a screen in one or two columns, where a typed page number lies, and the stored cache of
// counts. Free of the page so every rule can be checked alone.

/** Layout signature: the settings that change how text flows, and the window size. */
export function layoutSignature(settings, width, height) {
  const v = (x) => (x === undefined || x === null ? '' : String(x));
  const s = settings || {};
  return [v(s.fontSize), v(s.lineHeight), v(s.columnCount), v(s.scroll), v(width), v(height)].join('|');
}

/** Whether a chapter's count is known: a number of screens, at least one. */
export const known = (c) => typeof c === 'number' && Number.isFinite(c) && c >= 1;

/** Screens per position over the chapters already counted; 1 while none is. */
export function averageScreensPerPosition(counts, positions) {
  let screens = 0;
  let pos = 0;
  counts.forEach((c, i) => { if (known(c)) { screens += c; pos += positions[i]; } });
  return pos > 0 ? screens / pos : 1;
}

/** Every chapter's count, or its estimate from its positions and the average. */
export function estimates(counts, positions) {
  const avg = averageScreensPerPosition(counts, positions);
  return positions.map((p, i) => (known(counts[i]) ? counts[i] : Math.max(1, Math.round(p * avg))));
}

/**
 * Fixes the chapters that could not be laid out (`indexes`) at their estimates from every other count,
 * once the rest are counted: fixed one by one as they came up, each would take the average of whatever
 * happened to be counted by then, and the book's total would change from one count to the next.
 */
export function fixAtEstimates(counts, positions, indexes) {
  const open = indexes.filter((i) => !known(counts[i]));
  const est = estimates(counts, positions);
  for (const i of open) counts[i] = est[i];
}

export const totalScreens = (est) => est.reduce((a, b) => a + b, 0) || 1;
export const screensBefore = (est, i) => est.slice(0, Math.max(0, i)).reduce((a, b) => a + b, 0);
export const allKnown = (counts, chapterCount) => chapterCount > 0 && counts.length === chapterCount && counts.every(known);
export const anyKnown = (counts) => counts.some(known);

/** Pages per screen: two only for a paginated two-column reflowable layout. */
export function columnsOf({ scroll, continuous, fixed, columnCount }) {
  return !scroll && !continuous && !fixed && columnCount === 2 ? 2 : 1;
}

/** First and last page of screen index s (0-based over the whole book). */
export const pagesOfScreen = (s, columns) => ({ first: s * columns + 1, last: (s + 1) * columns });

/** The screen of a progression within a chapter of S screens. */
export function screenOfProgression(p, S) {
  if (!(S > 1)) return 0;
  const q = Number.isFinite(p) ? Math.min(1, Math.max(0, p)) : 0;
  return Math.min(S - 1, Math.floor(q * S));
}

/**
 * Screens of a document and the one shown, from its scrolling figures.
 * mode: "vertical" (sideways steps of `step`), "scroll" (navigator scroll mode) or "paginated".
 */
export function screensFromMetrics(mode, m) {
  const clamp = (c, S) => Math.min(S - 1, Math.max(0, c));
  if (mode === 'vertical') {
    const max = Math.max(0, m.scrollWidth - m.innerWidth);
    const step = m.step > 0 ? m.step : m.innerWidth || 1;
    const S = 1 + Math.ceil(Math.max(0, max - 1) / step);
    const pos = Math.abs(m.scrollLeft);
    const cur = max > 0 && pos >= max - 1 ? S - 1 : Math.round(pos / step);
    return { S, cur: clamp(cur, S) };
  }
  if (mode === 'scroll') {
    const S = Math.max(1, Math.ceil(m.scrollHeight / m.innerHeight) || 1);
    const range = m.scrollHeight - m.innerHeight;
    const cur = range > 0 ? Math.round((m.scrollTop / range) * (S - 1)) : 0;
    return { S, cur: clamp(cur, S) };
  }
  const S = Math.max(1, Math.round(m.scrollWidth / m.innerWidth) || 1);
  return { S, cur: clamp(Math.round(Math.abs(m.scrollLeft) / m.innerWidth), S) };
}

/**
 * Where page n lies: {chapter, screen, S} in a reflowable book whose counts are all known.
 * Page 4 of a two-column layout is screen 2; 0 is the first page, past the end the last screen.
 */
export function screenOfPage(n, counts, columns) {
  const total = totalScreens(counts);
  const t = Math.min(total, Math.max(1, Math.ceil(Math.round(n) / columns)));
  let before = 0;
  let i = 0;
  while (i < counts.length - 1 && before + counts[i] < t) { before += counts[i]; i++; }
  return { chapter: i, screen: t - before - 1, S: counts[i] };
}

/** Progression of screen s of S: its start, or its share of a scrolled (not vertical) chapter. */
export function progressionOfScreen(s, S, scrolled) {
  if (scrolled) return Math.min(1, s / S);
  return S > 1 ? Math.min(1, s / (S - 1)) : 0;
}

/** Index among a chapter's k positions for screen s of S. */
export const positionIndexOfScreen = (s, S, k) => Math.max(0, Math.min(k - 1, Math.floor((s / S) * k)));

/** Chapter number (1-based) a fixed-layout jump to page n goes to. */
export const fixedChapterOfPage = (n, count) => Math.min(count, Math.max(1, Math.round(n)));

/** What the page box shows: {page, total} when counted, null for "/ –". */
export function pageDisplay({ counts, positions, chapter, screen, columns }) {
  if (!allKnown(counts, positions.length)) return null;
  const est = estimates(counts, positions);
  const s = screensBefore(est, chapter) + screen;
  return { page: pagesOfScreen(s, columns).first, total: totalScreens(est) * columns };
}

/** Page of a stored place in chapter i at progression p; undefined while nothing is counted. */
export function pageOfChapterPlace({ counts, positions, columns }, i, p) {
  if (!anyKnown(counts) || i < 0 || i >= positions.length) return undefined;
  const est = estimates(counts, positions);
  return pagesOfScreen(screensBefore(est, i) + screenOfProgression(p, est[i]), columns).first;
}

/** The key of the stored counts of a book. */
export const pageCacheKey = (bookId, bookKey) => `screens:${bookId}:${String(bookKey ?? '').slice(0, 16)}`;

/** The stored counts when they fit: the same signature, one count per chapter, each a whole count ≥ 1. */
export function cachedCounts(text, sig, chapterCount) {
  if (!text) return null;
  let entry;
  try { entry = JSON.parse(text); } catch { return null; }
  if (!entry || typeof entry !== 'object' || entry.sig !== sig) return null;
  const { counts } = entry;
  if (!Array.isArray(counts) || counts.length !== chapterCount || !counts.every(known)) return null;
  return counts;
}

const BLOCK_TAG = /<\/?(?:p|div|td|th|li|h[1-6]|section|article|blockquote|pre|table|tr|header|footer|body)\b[^>]*>/gi;

/** Length of the longest run of text between block tags; 0 for a text under 50,000 characters. */
export function longestBlockLength(text) {
  const s = String(text ?? '');
  if (s.length < 50000) return 0;
  let longest = 0;
  for (const piece of s.split(BLOCK_TAG)) {
    const len = piece.replace(/<[^>]*>/g, '').length;
    if (len > longest) longest = len;
  }
  return longest;
}

/** Waits for a stable size: the first read equal to the one before; after `reads` reads the last one with a width. */
export function settledSize(readsSoFar, maxReads = 16) {
  const n = readsSoFar.length;
  if (n >= 2) {
    const [a, b] = [readsSoFar[n - 2], readsSoFar[n - 1]];
    if (b.w > 0 && a.w === b.w && a.h === b.h) return { done: true, size: b };
  }
  if (n >= maxReads) {
    const last = readsSoFar[n - 1];
    return { done: true, size: last && last.w > 0 ? last : null };
  }
  return { done: false };
}
