// Locators are built with the toolkit's own classes: the navigator honours fragments, CSS selectors and
// text quotes only through `LocatorLocations` (`htmlId()`, `getCssSelector()`) and `LocatorText`, and
// silently drops them from plain objects.
import { Locator, LocatorLocations, LocatorText } from '@readium/shared';

export const HTML_TYPE = 'application/xhtml+xml';

/**
 * A toolkit locator. A fragment in `href` ("ch.xhtml#note") moves into `fragments`; `cssSelector` and
 * `text` ({highlight, before, after}) name a place inside the chapter more precisely than `progression`.
 */
export function makeLocator({ href, type, title, progression, position, totalProgression, fragments, cssSelector, text }) {
  const [path, hashFragment] = String(href ?? '').split('#');
  const frags = [...(fragments ?? [])];
  if (hashFragment && !frags.includes(hashFragment)) frags.unshift(hashFragment);
  const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
  return new Locator({
    href: path,
    type: type || HTML_TYPE,
    title,
    locations: new LocatorLocations({
      fragments: frags,
      progression: finite(progression),
      position: finite(position),
      totalProgression: finite(totalProgression),
      otherLocations: cssSelector ? new Map([['cssSelector', cssSelector]]) : undefined,
    }),
    text: text ? new LocatorText(text) : undefined,
  });
}

/** Any locator-like value (a stored place, a plain object) as a toolkit locator; instances pass as they are. */
export function toLocator(value) {
  if (value instanceof Locator) return value;
  const loc = value?.locations ?? {};
  return makeLocator({
    href: value?.href,
    type: value?.type,
    title: value?.title,
    progression: loc.progression ?? value?.progression,
    position: loc.position ?? value?.position,
    totalProgression: loc.totalProgression,
    fragments: Array.isArray(loc.fragments) ? loc.fragments : undefined,
    cssSelector: loc.otherLocations instanceof Map ? loc.otherLocations.get('cssSelector') : loc.cssSelector,
    text: value?.text,
  });
}

// The navigator takes a progression of exactly 0 as "no progression" and then stays where it is inside
// the chapter it shows; the start of a chapter is asked for as the smallest step past 0 instead.
const START = 1e-9;

/** A locator of a place in a chapter that the navigator goes to even within the chapter it shows. */
export function locatorAt(href, progression, position, text) {
  const p = Number.isFinite(progression) && progression > 0 ? progression : START;
  return new Locator({ href, type: HTML_TYPE, locations: new LocatorLocations({ progression: p, position }), text });
}
