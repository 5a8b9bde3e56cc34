// The small rules of the audiobook and image-sequence viewers: durations as text, track labels, and the
// places they keep per book.

/** Seconds as minutes and two-digit seconds, both whole (3725 s → "62:05"; no hour field). */
export function formatDuration(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

const hasDuration = (d) => typeof d === 'number' && Number.isFinite(d) && d >= 0;

/** A track's line in the list: its title (or href), then the duration in brackets when it has one. */
export function trackLabel(item) {
  const name = typeof item?.title === 'string' && item.title ? item.title : String(item?.href ?? '');
  return hasDuration(item?.duration) ? `${name} (${formatDuration(item.duration)})` : name;
}

/** An index clamped to the items (first to last). */
export function clampIndex(k, count) {
  const n = Math.floor(Number(k));
  if (!Number.isFinite(n) || count <= 0) return 0;
  return Math.min(count - 1, Math.max(0, n));
}

export const audioKey = (bookId) => `audiobook:${bookId}`;
export const imageKey = (bookId) => `divina:${bookId}`;

/** The stored {i, t} of an audiobook; missing or unreadable starts at the first track's beginning. */
export function parseAudioPlace(text) {
  let v;
  try { v = JSON.parse(text ?? 'null'); } catch { v = null; }
  const i = Number(v?.i);
  const t = Number(v?.t);
  return {
    i: Number.isInteger(i) && i >= 0 ? i : 0,
    t: Number.isFinite(t) && t > 0 ? t : 0,
  };
}

export const audioPlaceText = (i, t) => JSON.stringify({ i, t: Number.isFinite(t) && t > 0 ? t : 0 });

/** The stored image index; a missing, non-numeric or zero value shows the first image. */
export function parseImageIndex(text) {
  const n = Number(text);
  return text && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}
