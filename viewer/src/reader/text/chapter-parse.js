// Chapters read outside the navigator (measuring, searching, the continuous view) are parsed here and
// only here. Many books call themselves XHTML yet use HTML's named entities (&nbsp;) or leave a tag open;
// the XML parser turns such a chapter into an error page, so the HTML parser gets a second try.

const XHTML = 'application/xhtml+xml';

export const hasParseError = (doc) => !!doc?.getElementsByTagName('parsererror').length;

/**
 * A chapter's text as a document: parsed as XHTML, and again as HTML when the XML parser reports an
 * error. `html` in the result says which parser's document it is.
 */
export function parseChapter(text, parser = new DOMParser()) {
  const xml = parser.parseFromString(String(text ?? ''), XHTML);
  if (!hasParseError(xml)) return { doc: xml, html: false };
  return { doc: parser.parseFromString(String(text ?? ''), 'text/html'), html: true };
}
