// Table-of-contents entries, whatever gives them (the publication's toc links, or a viewer's own list
// such as a PDF outline), and which entry the reader is in.
import { hrefPath, sameChapter } from '../../core/text/index.js';

/** Entries of the publication's toc links: {title, href, link, children}; an empty title shows the href. */
export function tocFromLinks(links) {
  return (links || []).map((link) => ({
    title: link.title || link.href,
    href: link.href,
    link,
    children: tocFromLinks(link.children?.items),
  }));
}

/**
 * Entries of a manifest's toc as written (nested {title, href, children}), to any depth. An entry that links
 * nowhere but has a title is a heading over its children (`heading` true, no `link`); one with neither
 * title nor href gives way to its children. `toLink(item)` makes the toolkit link of an entry with an href.
 */
export function tocFromManifest(items, toLink) {
  const out = [];
  for (const item of Array.isArray(items) ? items : []) {
    if (!item || typeof item !== 'object') continue;
    const href = typeof item.href === 'string' ? item.href : '';
    const title = typeof item.title === 'string' ? item.title.trim() : '';
    const children = tocFromManifest(item.children, toLink);
    const link = href ? toLink({ ...item, children: undefined }) : null;
    if (link) out.push({ title: title || href, href, link, children });
    else if (title) out.push({ title, href: '', heading: true, children });
    else out.push(...children);
  }
  return out;
}

/** Entries in reading order of the list (each before its children), with their depth. */
export function flattenToc(entries, depth = 0, out = []) {
  for (const entry of entries || []) {
    out.push({ entry, depth });
    flattenToc(entry.children, depth + 1, out);
  }
  return out;
}

/**
 * Index in `flat` of the entry the reader is in: the last entry at or before the current place.
 * `placeOf(entry)` gives an entry's chapter index (or page number), negative when it names none;
 * `current` is the place shown in the same unit. Entries in the current chapter count only when
 * `startsBefore(entry)` says their target lies at or before the screen (by default all do).
 */
export function currentTocIndex(flat, current, placeOf, startsBefore = () => true) {
  let best = -1;
  let bestPlace = -Infinity;
  flat.forEach(({ entry }, i) => {
    const p = placeOf(entry);
    if (!(p >= 0) || p > current || p < bestPlace) return;
    if (p === current && !startsBefore(entry)) return;
    best = i;
    bestPlace = p;
  });
  return best;
}

/**
 * A look-up of the chapter (index into `hrefs`, -1 for none) an entry's href names: the chapter of the same
 * path, else the first that `same` matches. Made once for the list, so marking the entry the reader is in
 * costs one look-up per entry rather than a pass over every chapter per entry (seconds in a book of a few
 * thousand chapters).
 */
export function chapterIndexer(hrefs, same = sameChapter) {
  const known = new Map();
  hrefs.forEach((h, i) => {
    const path = hrefPath(h);
    if (path && !known.has(path)) known.set(path, i);
  });
  return (href) => {
    if (!href) return -1;
    const path = hrefPath(href);
    if (!known.has(path)) known.set(path, hrefs.findIndex((h) => same(h, href)));
    return known.get(path);
  };
}
