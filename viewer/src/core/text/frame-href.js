// Which chapter a frame shows. Frames carry their chapter's address as the document's base URL; chapter
// hrefs are relative and may be percent-encoded (a Korean file name) or not. Both sides are compared
// percent-decoded, and the href must match the whole path or a tail starting at a "/", so "1.xhtml" never
// claims ".../11.xhtml".
import { chapterHrefs } from '../chapters.js';

const decode = (s) => { try { return decodeURIComponent(s); } catch { return s; } };

/** An href or URL as a decoded path without query or fragment. */
export function hrefPath(href) {
  const bare = String(href ?? '').split('#')[0].split('?')[0];
  let path = bare;
  try {
    if (/^[a-z][a-z0-9+.-]*:/i.test(bare)) path = new URL(bare).pathname;
  } catch { /* not a URL: the text itself */ }
  return decode(path);
}

/** Whether a path names the chapter `href`: equal, or ending with "/" and the href. */
export function pathMatchesHref(path, href) {
  const p = hrefPath(path);
  const h = hrefPath(href).replace(/^\/+/, '');
  if (!h) return false;
  return p === h || p.replace(/^\/+/, '') === h || p.endsWith(`/${h}`);
}

/** Whether two hrefs name one chapter: equal without "#", or one ends with "/" and the other. */
export function sameChapter(a, b) {
  const x = hrefPath(a);
  const y = hrefPath(b);
  if (!x || !y) return false;
  return x === y || x.endsWith(`/${y.replace(/^\/+/, '')}`) || y.endsWith(`/${x.replace(/^\/+/, '')}`);
}

/** Index of the first chapter href that the path names, or -1. */
export function chapterIndexOfPath(path, hrefs) {
  if (!path) return -1;
  return hrefs.findIndex((h) => pathMatchesHref(path, h));
}

/** The chapter href a frame window shows (by its document's base URL), or undefined. */
export function frameHref(win, hrefs = chapterHrefs()) {
  let base = '';
  try { base = win?.document?.baseURI || ''; } catch { return undefined; }
  const url = base.split('#')[0].split('?')[0];
  if (!url) return undefined;
  const i = chapterIndexOfPath(url, hrefs);
  return i >= 0 ? hrefs[i] : undefined;
}
