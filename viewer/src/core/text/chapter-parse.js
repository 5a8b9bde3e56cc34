// Chapters read outside the navigator (measuring, searching, the continuous view) are parsed here and
// only here. Many books call themselves XHTML yet use HTML's named entities (&nbsp;) or leave a tag open;
// the XML parser turns such a chapter into an error page, so the HTML parser gets a second try. Whatever
// parser reads it, the document comes out cleaned of what could run (sanitize.js), and a chapter over the
// page's bounds (chapter-limits.js) is not parsed at all: a small document with the reason stands for it.
import { sanitizeChapter } from './sanitize.js';
import {
  MAX_CHAPTER_CHARS, MAX_CHAPTER_DEPTH, MAX_HTML_PARSE_WORK, CHAPTER_TOO_LARGE, CHAPTER_TOO_DEEP, markupNesting, documentDepth,
} from './chapter-limits.js';

export { CHAPTER_TOO_LARGE, CHAPTER_TOO_DEEP };

const XHTML = 'application/xhtml+xml';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';

export const hasParseError = (doc) => !!doc?.getElementsByTagName('parsererror').length;

/** The document shown in place of a chapter the page will not lay out: the reason, as its one paragraph. */
export function refusalDocument(reason, parser = new DOMParser()) {
  const doc = parser.parseFromString(`<html xmlns="${XHTML_NS}"><head><title></title></head><body><p></p></body></html>`, XHTML);
  doc.getElementsByTagName('p')[0].textContent = reason;
  return doc;
}

/** The markup of that document. */
export const refusalMarkup = (reason) => new XMLSerializer().serializeToString(refusalDocument(reason));

/**
 * Why the page will not lay out a chapter of this text read by the HTML parser, or null. Only the tags
 * are read, so a refused chapter costs one pass over its text (or less: the pass stops at the first level
 * too deep).
 */
export function chapterRefusal(text) {
  if (text.length > MAX_CHAPTER_CHARS) return CHAPTER_TOO_LARGE;
  const { depth, work } = markupNesting(text);
  return depth > MAX_CHAPTER_DEPTH || work > MAX_HTML_PARSE_WORK ? CHAPTER_TOO_DEEP : null;
}

// Nested too deep whichever parser reads it: refused before either does (the XML parser too would spend
// long on a chapter of a million levels before it gave up).
const tooDeepForBoth = (text) => markupNesting(text, MAX_CHAPTER_DEPTH, { xml: true }).depth > MAX_CHAPTER_DEPTH
  && markupNesting(text).depth > MAX_CHAPTER_DEPTH;

/**
 * A chapter's text as a cleaned document: parsed as XHTML, and again as HTML when the XML parser reports
 * an error. `html` in the result says which parser's document it is; `refused` is the reason when the
 * chapter is over the page's bounds and `doc` only shows that reason.
 */
export function parseChapter(text, parser = new DOMParser()) {
  const source = String(text ?? '');
  const refuse = (reason) => ({ doc: refusalDocument(reason, parser), html: false, refused: reason });
  if (source.length > MAX_CHAPTER_CHARS) return refuse(CHAPTER_TOO_LARGE);
  if (tooDeepForBoth(source)) return refuse(CHAPTER_TOO_DEEP);
  const xml = parser.parseFromString(source, XHTML);
  const html = hasParseError(xml);
  // What the XML parser made is measured as it stands; what the HTML parser would make, before it does.
  const refused = html ? chapterRefusal(source) : documentDepth(xml) > MAX_CHAPTER_DEPTH && CHAPTER_TOO_DEEP;
  if (refused) return refuse(refused);
  const doc = html ? parser.parseFromString(source, 'text/html') : xml;
  sanitizeChapter(doc);
  return { doc, html, refused: null };
}
