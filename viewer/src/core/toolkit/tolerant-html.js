// Tolerant chapter frames. The navigator builds each chapter's frame from the text the publication's
// fetcher reads and parses it with the parser of its media type: an empty chapter, or an XHTML chapter
// the XML parser rejects (HTML's named entities, a tag left open, as many books have), fails to show.
// The publication is built with a fetcher of ours around the toolkit's HTTP fetcher: empty text becomes
// an empty page, malformed XHTML is read again with the HTML parser and serialised back as well-formed
// markup. A chapter over the page's bounds becomes a page that says why it is not shown. A chapter that
// cannot be read at all (a damaged entry, a book file gone from the disk, a server that does not answer)
// becomes a page that says so, announced as "chapter-unreadable": the published navigator would leave
// the reader blank, with no frame to turn from.
import { HttpFetcher, HttpResource, Link } from '@readium/shared';
import { method } from './members.js';
import { parseChapter, chapterRefusal, refusalDocument, refusalMarkup } from '../text/chapter-parse.js';
import { readChapterAt, readDocumentText } from '../text/read-chapter.js';
import { chapterFailureText } from '../rules.js';
import { emit, bookSignal } from '../events.js';

export const members = [
  method('HttpFetcher', 'get', HttpFetcher),
  method('HttpFetcher', 'links', HttpFetcher),
  method('HttpFetcher', 'close', HttpFetcher),
  method('HttpResource', 'readAsString', HttpResource),
  method('Link', 'toURL', Link),
];

const MALFORMED_WARNING = '잘못 짜인 XHTML 이라 HTML 파서로 다시 읽는다: ';
export const EMPTY_XHTML = '<?xml version="1.0" encoding="UTF-8"?>\n'
  + '<html xmlns="http://www.w3.org/1999/xhtml"><head><title></title></head><body></body></html>';

const isHtmlType = (type) => /^(application\/xhtml\+xml|text\/html)\b/i.test(type || '');

/**
 * The text a frame is built from. Empty text becomes an empty XHTML document; text that the
 * resource's own parser rejects is parsed as HTML and serialised back as well-formed markup; a chapter
 * over the page's bounds becomes a page that says why it is not shown.
 */
export function tolerantHtml(text, mediaType, href, parser = new DOMParser(), serializer = new XMLSerializer()) {
  if (!text || !text.trim()) return EMPTY_XHTML;
  if (!/xhtml|xml/i.test(mediaType || '')) {
    const refused = chapterRefusal(text);
    if (!refused) return text;
    console.warn(`${refused} ${href}`);
    return serializer.serializeToString(refusalDocument(refused, parser));
  }
  const { doc: html, html: reparsed, refused } = parseChapter(text, parser);
  if (refused) {
    console.warn(`${refused} ${href}`);
    return serializer.serializeToString(html);
  }
  if (!reparsed) return text;
  console.warn(MALFORMED_WARNING + href);
  html.documentElement.setAttribute('xmlns', 'http://www.w3.org/1999/xhtml');
  return serializer.serializeToString(html);
}

/**
 * An HTTP fetcher whose HTML resources read tolerantly (the navigator builds frames from them), and no
 * further than the page's size bound: a chapter over it reads as a page that says why it is not shown.
 * The book's other documents read as text (the positions list) are bounded too.
 */
export function tolerantFetcher(baseUrl) {
  const inner = new HttpFetcher(undefined, baseUrl);
  return {
    links: () => inner.links(),
    close: () => inner.close(),
    get(link) {
      const res = inner.get(link);
      if (!isHtmlType(link.type)) {
        res.readAsString = () => readDocumentText(link.toURL(baseUrl));
        res.readAsJSON = async () => JSON.parse(await res.readAsString());
        return res;
      }
      res.readAsString = async () => {
        const book = bookSignal();
        const url = link.toURL(baseUrl);
        let text;
        try {
          text = await readChapterAt(url, link.href);
        } catch (e) {
          if (e?.refused) {
            console.warn(`${e.refused} ${link.href}`);
            return refusalMarkup(e.refused);
          }
          // A book replaced meanwhile is not the reader's concern any more.
          if (book.aborted) throw e;
          const shown = chapterFailureText(url, location.href);
          console.warn('chapter unreadable:', link.href, e);
          emit('chapter-unreadable', { href: link.href, text: shown });
          return refusalMarkup(shown);
        }
        return tolerantHtml(text, link.type, link.href);
      };
      return res;
    },
  };
}
