// The highlight list and its rules, free of the page: reading the stored list, ids, the same passage,
// toggling, renaming, labels, the filter of the list, and where the menu goes on screen.
import { Locator, LocatorLocations, LocatorText } from '@readium/shared';
import { HIGHLIGHT_COLORS } from '../../core/text/index.js';

/** Valid: an object with a non-empty href and text, a finite `at` and a text colour. */
export function isValidHighlight(h) {
  return !!h && typeof h === 'object' && !Array.isArray(h)
    && typeof h.href === 'string' && h.href !== ''
    && typeof h.text === 'string' && h.text !== ''
    && typeof h.at === 'number' && Number.isFinite(h.at)
    && typeof h.color === 'string';
}

/** The stored text as a list: invalid entries left out, every id present and unique. */
export function parseHighlights(text) {
  let list;
  try { list = JSON.parse(text || ''); } catch { return []; }
  if (!Array.isArray(list)) return [];
  const taken = new Set();
  const out = [];
  for (const entry of list) {
    if (!isValidHighlight(entry)) continue;
    const base = typeof entry.id === 'string' && entry.id !== '' ? entry.id : `hl-${entry.at}`;
    let id = base;
    for (let n = 2; taken.has(id); n++) id = `${base}-${n}`;
    taken.add(id);
    out.push(id === entry.id ? entry : { ...entry, id });
  }
  return out;
}

/** {byId, byHref}: ids to highlights and chapter hrefs to their highlights in list order. */
export function indexHighlights(list) {
  const byId = new Map();
  const byHref = new Map();
  for (const h of list) {
    byId.set(h.id, h);
    if (!byHref.has(h.href)) byHref.set(h.href, []);
    byHref.get(h.href).push(h);
  }
  return { byId, byHref };
}

/** In reading order: by chapter (unknown chapters last), then progression, then creation time. */
export function sortHighlights(list, chapterHrefs) {
  const order = new Map(chapterHrefs.map((h, i) => [h, i]));
  const rank = (h) => (order.has(h.href) ? order.get(h.href) : Number.MAX_SAFE_INTEGER);
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return [...list].sort((a, b) => rank(a) - rank(b) || num(a.progression) - num(b.progression) || num(a.at) - num(b.at));
}

/** Whether two passages are one: by anchor, else by selector and text, else by text and context. */
export function samePassage(a, b) {
  if (!a || !b || a.href !== b.href) return false;
  if (a.cfi && b.cfi) return a.cfi === b.cfi;
  if (a.cssSelector && b.cssSelector) return a.cssSelector === b.cssSelector && a.text === b.text;
  return a.text === b.text && (a.before ?? '') === (b.before ?? '');
}

export function findSamePassage(index, passage) {
  return (index.byHref.get(passage?.href) || []).find((h) => samePassage(h, passage));
}

/** "hl-{at}-{four base-36 digits}", drawn again while taken. */
export function newHighlightId(at, taken, random = Math.random) {
  for (;;) {
    const digits = (random().toString(36).split('.')[1] || '').slice(0, 4).padEnd(4, '0');
    const id = `hl-${at}-${digits}`;
    if (!taken.has(id)) return id;
  }
}

/** Removes the same passage when it is there, else appends it: {list, added}. */
export function toggleHighlight(list, index, passage, random) {
  const same = findSamePassage(index, passage);
  if (same) return { list: list.filter((h) => h !== same), added: false };
  const id = newHighlightId(passage.at, new Set(list.map((h) => h.id)), random);
  return { list: [...list, { ...passage, id }], added: true };
}

export const removeHighlight = (list, id) => list.filter((h) => h.id !== id);

/** A trimmed name; an empty one removes the name. */
export function renameHighlight(list, id, name) {
  const clean = String(name ?? '').trim();
  return list.map((h) => {
    if (h.id !== id) return h;
    const { name: _old, ...rest } = h;
    return clean ? { ...rest, name: clean } : rest;
  });
}

/** White space collapsed and trimmed; longer than `length`: cut to length − 1 and "…". */
export function shortenText(text, length = 40) {
  const s = String(text ?? '').replace(/\s+/g, ' ').trim();
  return s.length > length ? `${s.slice(0, length - 1)}…` : s;
}

export const highlightLabel = (h, length = 22) => shortenText(h.name || h.text, length);

/** Highlights whose name or text holds the query (blanks collapsed, any case; or with all blanks removed). */
export function filterHighlights(list, query) {
  const prep = (s) => String(s ?? '').replace(/\s+/g, ' ').trim().toLowerCase();
  const squash = (s) => String(s ?? '').replace(/\s+/g, '').toLowerCase();
  const q = prep(query);
  if (!q) return list;
  const qs = squash(query);
  return list.filter((h) => [h.name, h.text].some((f) => f && (prep(f).includes(q) || squash(f).includes(qs))));
}

/** Palette index of a colour; any other colour paints as the first. */
export function colorIndex(color) {
  const i = HIGHLIGHT_COLORS.indexOf(color);
  return i < 0 ? 0 : i;
}

/** The chosen colour from its stored value; anything else is the first. */
export const storedColor = (value) => (HIGHLIGHT_COLORS.includes(value) ? value : HIGHLIGHT_COLORS[0]);

/** Where a highlight is: its chapter, place and text for the navigator. */
export function highlightLocator(h) {
  const text = new LocatorText({ highlight: h.text, before: h.before, after: h.after });
  const progression = typeof h.progression === 'number' && h.progression > 0 ? h.progression : 1e-9;
  return new Locator({
    href: h.href,
    type: 'application/xhtml+xml',
    locations: new LocatorLocations({ progression, position: typeof h.position === 'number' ? h.position : undefined }),
    text,
  });
}

const isGap = (text, i) => i < 0 || i >= text.length || /\s/.test(text[i]);

/** The word around an offset: {start, end, text}; empty when the offset lies between blanks. */
export function wordAt(text, offset) {
  const s = String(text ?? '');
  let i = Math.min(s.length, Math.max(0, Math.trunc(offset) || 0));
  if (isGap(s, i)) {
    if (isGap(s, i - 1)) return { start: i, end: i, text: '' };
    i -= 1;
  }
  let start = i;
  let end = i + 1;
  while (!isGap(s, start - 1)) start--;
  while (!isGap(s, end)) end++;
  return { start, end, text: s.slice(start, end) };
}

/** The menu's place near a point: below it, flipped left or up at the window's edges, kept inside. */
export function placeMenu(x, y, width, height, winWidth, winHeight, gap = 8) {
  let left = x;
  let top = y + gap;
  if (x + width > winWidth) left = x - width;
  if (y + gap + height > winHeight) top = y - height - gap;
  left = Math.min(Math.max(0, winWidth - width), Math.max(0, left));
  top = Math.min(Math.max(0, winHeight - height), Math.max(0, top));
  return { left, top };
}

/** A hold of at least 500 ms that moved at most 10 px. */
export const isLongPress = (heldMs, moved) => Number.isFinite(heldMs) && Number.isFinite(moved) && heldMs >= 500 && moved <= 10;
