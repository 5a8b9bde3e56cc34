// Chapters read outside the navigator (measuring, searching, the continuous view) are parsed here and
// only here. Many books call themselves XHTML yet use HTML's named entities (&nbsp;) or leave a tag open;
// the XML parser turns such a chapter into an error page, so the HTML parser gets a second try. Whatever
// parser reads it, the document comes out cleaned of what could run (sanitize.js).
import { sanitizeChapter } from './sanitize.js';

const XHTML = 'application/xhtml+xml';

export const hasParseError = (doc) => !!doc?.getElementsByTagName('parsererror').length;

/**
 * A chapter's text as a cleaned document: parsed as XHTML, and again as HTML when the XML parser reports
 * an error. `html` in the result says which parser's document it is.
 */
export function parseChapter(text, parser = new DOMParser()) {
  const xml = parser.parseFromString(String(text ?? ''), XHTML);
  const html = hasParseError(xml);
  const doc = html ? parser.parseFromString(String(text ?? ''), 'text/html') : xml;
  sanitizeChapter(doc);
  return { doc, html };
}
