// A stored place in a book: the last reading place and every bookmark are kept in this form.

export const DEFAULT_TYPE = 'application/xhtml+xml';

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/** A stored place read back from its JSON text, or null when it is missing, unreadable or has no href. */
export function parseSavedLocation(text) {
  if (typeof text !== 'string' || !text) return null;
  try { return readPlace(JSON.parse(text)); } catch { return null; }
}

/** A stored place from a parsed JSON value, or null when it is no object with an href. */
export function readPlace(v) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof v.href !== 'string' || !v.href) return null;
  const place = { href: v.href, progression: finite(v.progression) ? v.progression : 0 };
  if (typeof v.type === 'string') place.type = v.type;
  if (finite(v.position)) place.position = v.position;
  if (typeof v.at === 'number') place.at = v.at;
  return place;
}

/** The place of a reading locator (plain object or toolkit Locator), stamped with the time; null without one. */
export function savedFromLocator(loc, now = Date.now()) {
  if (!loc || typeof loc.href !== 'string' || !loc.href) return null;
  const progression = loc.locations?.progression;
  const position = loc.locations?.position;
  const place = {
    href: loc.href,
    type: loc.type || DEFAULT_TYPE,
    progression: finite(progression) ? progression : 0,
  };
  if (finite(position)) place.position = position;
  place.at = now;
  return place;
}

/**
 * Whether reopening a book should offer to continue at `place`: anywhere past the very start of the
 * book counts, and so does a place in any chapter other than the first.
 */
export function shouldAskResume(place, firstHref) {
  if (!place) return false;
  if (finite(place.position) && place.position > 1) return true;
  if (finite(place.progression) && place.progression > 0.01) return true;
  return !!firstHref && firstHref !== place.href;
}
