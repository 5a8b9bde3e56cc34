// The positions list as toolkit locators. The navigator needs every entry as a `Locator` (it scans the
// list, copies entries and reads their locations); the toolkit's own deserializer builds each one
// through a generic path (a set of reserved keys, a map of the other keys, array checks) that costs
// more than the fetch and the JSON parse together for a large book. Here each entry becomes the same
// Locator directly.
import { Locator, LocatorLocations, LocatorText } from '@readium/shared';

const KNOWN = new Set(['fragment', 'fragments', 'progression', 'totalProgression', 'position']);
const isNum = (v) => typeof v === 'number' && !Number.isNaN(v);
const inUnit = (v) => (isNum(v) && v >= 0 && v <= 1 ? v : undefined);

function fragmentsOf(l) {
  const f = l.fragments ?? l.fragment;
  if (typeof f === 'string') return f ? [f] : [];
  return Array.isArray(f) ? f : [];
}

/** Keys other than the known ones, as the toolkit keeps them (rare in a positions list). */
function otherLocationsOf(l) {
  let other;
  for (const key in l) {
    if (KNOWN.has(key)) continue;
    other ??= new Map();
    other.set(key, l[key]);
  }
  return other;
}

/** The locators of a positions list document ({total, positions}); empty when `total` is 0 or missing. */
export function positionLocators(json) {
  if (!json?.total || !Array.isArray(json.positions)) return [];
  const out = [];
  for (const p of json.positions) {
    if (!p?.href || !p.type) continue;
    const l = p.locations && typeof p.locations === 'object' ? p.locations : {};
    out.push(new Locator({
      href: p.href,
      type: p.type,
      title: p.title,
      locations: new LocatorLocations({
        fragments: fragmentsOf(l),
        progression: inUnit(l.progression),
        totalProgression: inUnit(l.totalProgression),
        position: isNum(l.position) && l.position > 0 ? l.position : undefined,
        otherLocations: otherLocationsOf(l),
      }),
      text: p.text ? new LocatorText({ after: p.text.after, before: p.text.before, highlight: p.text.highlight }) : undefined,
    }));
  }
  return out;
}

/** Fetches a publication's positions list through its fetcher and makes locators of it. */
export async function fetchPositions(publication, link) {
  return positionLocators(await publication.get(link).readAsJSON());
}
