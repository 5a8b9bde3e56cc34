// How much of a chapter the page will lay out. A chapter is parsed and laid out on the page's one thread:
// one of tens of megabytes took the renderer to gigabytes and held every call of the page for seconds, and
// the HTML parser's time grows with the square of how deep elements nest (200,000 levels: two minutes). A
// chapter over either bound is refused before it is parsed, with a text the reader shows in its place.

/** Bytes of a chapter the page reads at most, and characters of its text it lays out at most. */
export const MAX_CHAPTER_BYTES = 16 * 1024 * 1024;
export const MAX_CHAPTER_CHARS = MAX_CHAPTER_BYTES;
// A book's other documents read as text (its manifest, its positions list) come no larger than the
// largest answer the program itself sends: a server may send anything.
export const MAX_DOCUMENT_BYTES = 64 * 1024 * 1024;
/** Levels of elements inside one another that a chapter may have at most. */
export const MAX_CHAPTER_DEPTH = 1024;
/**
 * The most work the HTML parser may be given for a chapter (the sum, over its tags, of how deep each
 * stands, and of the text it copies again; see markupNesting): its time grows with it, about six
 * nanoseconds a unit here (a chapter of 200,000 levels is 2e10).
 * Chapters the XML parser reads are not bound by it: that parser's time does not grow so.
 */
export const MAX_HTML_PARSE_WORK = 4e8;
// A tag that makes no node (an end tag that closes nothing, a second <body>…) leaves the text before and
// after it in one text node, and the HTML parser copies that node's text again at every such tag: text
// broken by a million of them held the page for minutes. A character copied is about a 32nd of a unit.
const TEXT_COPY_UNITS = 32;
// Formatting elements left open stay on the parser's list of them when a paragraph (or list item…) that
// holds them ends, and it makes them again inside the next one, each looking through the others: a
// thousand different <b>s left open in a paragraph, then two thousand more paragraphs (20 KB), held the
// page for minutes. Up to three alike (same name and attributes) are kept; remaking F of them costs about
// this many units times F².
const REMAKE_UNITS = 20;
const FORMATTING = new Set(['a', 'b', 'big', 'code', 'em', 'font', 'i', 'nobr', 's', 'small', 'strike', 'strong', 'tt', 'u']);
// Start tags that end an open element of their kind, and the formatting elements inside it with it.
const ENDS_ITS_KIND = new Set(['p', 'li', 'dt', 'dd', 'option', 'optgroup', 'rb', 'rt', 'rtc', 'rp', 'tr', 'td', 'th']);

export const CHAPTER_TOO_LARGE = '로딩 실패 : 이 장은 너무 커서 보여 줄 수 없습니다.';
export const CHAPTER_TOO_DEEP = '로딩 실패 : 이 장은 구조가 너무 깊어 보여 줄 수 없습니다.';

// Elements without content, and those the HTML parser closes by itself when a sibling or a parent's end
// comes (so a chapter of unclosed paragraphs is not deep). Neither adds a level that stays.
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
  'param', 'keygen', 'frame', 'basefont', 'bgsound', 'image']);
const SELF_CLOSING = new Set(['p', 'li', 'dt', 'dd', 'option', 'optgroup', 'tr', 'td', 'th', 'thead', 'tbody', 'tfoot',
  'rb', 'rt', 'rtc', 'rp', 'colgroup', 'caption', 'html', 'head', 'body']);
// Their content is text to the HTML parser, not elements.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext']);
const FOREIGN = new Set(['svg', 'math']);
// Start tags the HTML parser ignores inside a body (those of a table's parts only outside a table).
const IGNORED_IN_BODY = new Set(['html', 'head', 'body', 'frame']);
const TABLE_PARTS = new Set(['caption', 'col', 'colgroup', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr']);
// End tags that make an element when none is open.
const END_MAKES_ELEMENT = new Set(['p', 'br']);

// A start tag of these closes an open one of its own kind first (as the HTML parser does), so page marks
// written <a id="p1"/> in a chapter read by the HTML parser do not nest.
const CLOSES_ITS_KIND = new Set(['a', 'nobr', 'button', 'form']);
const HEADINGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
// How an end tag closes (the HTML parser's "special" and formatting elements, and the elements that bound
// a scope): an end tag of a formatting element, or of a form, with a special element opened inside it
// closes that element alone and leaves the ones inside open; an end tag of any other kind of element with
// a special one opened inside it, and one of a special element with a scope boundary opened inside it,
// closes nothing. Closing everything there let chapters of <b><div>…</b> over and over grow without
// bound while they seemed shallow.
const SPECIAL = new Set(['address', 'applet', 'article', 'aside', 'blockquote', 'button', 'center', 'details', 'dir',
  'div', 'dl', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'frameset', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'header', 'hgroup', 'listing', 'main', 'marquee', 'menu', 'nav', 'noscript', 'object', 'ol', 'pre', 'search',
  'section', 'select', 'summary', 'table', 'template', 'ul']);
const CLOSE_ALONE = new Set(['a', 'b', 'big', 'code', 'em', 'font', 'i', 'nobr', 's', 'small', 'strike', 'strong',
  'tt', 'u', 'form']);
const SCOPE_BOUNDARY = new Set(['applet', 'marquee', 'object', 'template', 'table']);

const HTML_COMMENT_END = /--!?>/g;

/**
 * Where a comment whose text begins at `from` (just past "<!--") ends: the index past its end, or -1 when
 * it runs to the end of the text. The HTML parser also ends one at "--!>" and takes "<!-->" and "<!--->"
 * as whole empty comments; to the XML parser only "-->" ends one.
 */
function commentEnd(text, from, xml) {
  if (xml) {
    const end = text.indexOf('-->', from);
    return end < 0 ? -1 : end + 3;
  }
  if (text.startsWith('>', from)) return from + 1;
  if (text.startsWith('->', from)) return from + 2;
  HTML_COMMENT_END.lastIndex = from;
  const end = HTML_COMMENT_END.exec(text);
  return end ? end.index + end[0].length : -1;
}

/**
 * How the HTML parser would nest the elements of `text`, read from the tags alone in one pass (an
 * estimate: elements it closes by itself do not count): `depth`, the deepest level, and `work`, the sum of
 * the levels at every start tag and at every end tag that closes nothing (the parser's time grows with it),
 * and of the text copied again at every tag that makes no node (TEXT_COPY_UNITS above).
 * Stops once `limit` levels are passed, or once the work passes `maxWork`.
 * With `xml`, as the XML parser nests them instead: every element counts and "/>" always closes.
 */
export function markupNesting(text, limit = MAX_CHAPTER_DEPTH, { xml = false, maxWork = MAX_HTML_PARSE_WORK } = {}) {
  const TAG = /<(!--|\/?)([A-Za-z][^\s/>]*)?([^>]*)>?/g;
  const stack = [];
  const open = new Map();
  // For each formatting element on the stack, its name and attributes; how many alike are open; and how
  // many the parser would make again (up to three alike).
  const kinds = [];
  const alike = new Map();
  let remade = 0;
  let foreign = 0;
  let depth = 0;
  let work = 0;
  // Characters of text since the last node the HTML parser made: one text node so far.
  let run = 0;
  let textFrom = 0;
  const noNode = () => {
    if (!xml) work += run / TEXT_COPY_UNITS;
  };
  const forget = (kind) => {
    if (kind === null) return;
    const n = alike.get(kind);
    if (n <= 3) remade--;
    alike.set(kind, n - 1);
  };
  const pop = () => {
    const top = stack.pop();
    forget(kinds.pop());
    open.set(top, open.get(top) - 1);
    if (FOREIGN.has(top)) foreign--;
    return top;
  };
  // Closes the open element `name` and everything opened inside it; false when none is open.
  const close = (name) => {
    if (!open.get(name)) return false;
    while (pop() !== name) { /* the ones inside go with it */ }
    return true;
  };
  // An end tag of `name` as the HTML parser takes it outside drawings: it looks down the open elements for
  // the newest `name`, then closes as SPECIAL above says. One that leaves elements open counts the look
  // as work (so does this pass: it ends once the work is over the bound). True when it makes a node
  // (closes one, or has the parser make or move one).
  const endTag = (name) => {
    if (!open.get(name)) {
      work += stack.length;
      return END_MAKES_ELEMENT.has(name);
    }
    let at = stack.length - 1;
    let special = false;
    let boundary = false;
    for (; stack[at] !== name; at--) {
      special ||= SPECIAL.has(stack[at]);
      boundary ||= SCOPE_BOUNDARY.has(stack[at]);
    }
    if (CLOSE_ALONE.has(name) ? !special : (SPECIAL.has(name) ? !boundary : !special)) {
      close(name);
      return true;
    }
    work += stack.length - at;
    if (CLOSE_ALONE.has(name)) {
      stack.splice(at, 1);
      forget(kinds.splice(at, 1)[0]);
      open.set(name, open.get(name) - 1);
      return true;
    }
    return false;
  };
  for (let m = TAG.exec(text); m && work <= maxWork; m = TAG.exec(text)) {
    run += m.index - textFrom;
    textFrom = TAG.lastIndex;
    if (m[1] === '!--') {
      const end = commentEnd(text, m.index + 4, xml);
      if (end < 0) break;
      TAG.lastIndex = textFrom = end;
      run = 0;
      continue;
    }
    const name = (m[2] || '').toLowerCase();
    if (!name) {
      // A doctype is ignored; "<!", "<?" and "</" before anything but ">" begin a comment; "</>" is no
      // token at all; "<" before anything else is text.
      if (/^<!doctype/i.test(m[0])) noNode();
      else if (m[0][1] === '!' || m[0][1] === '?' || (m[0][1] === '/' && m[0][2] !== '>')) run = 0;
      else if (m[0] !== '</>') {
        // Text: the parser reads on right after the "<", so a tag within what this match took is a tag.
        run += 1;
        TAG.lastIndex = textFrom = m.index + 1;
      }
      continue;
    }
    // An end tag that closes nothing, and a start tag that opens no level, still has the parser look
    // through the open elements (for one to close, for a paragraph in scope…): work at the current level.
    if (m[1] === '/') {
      if (xml || foreign) {
        if (close(name)) run = 0;
        else {
          work += stack.length;
          noNode();
        }
      } else if (endTag(name)) {
        run = 0;
      } else {
        noNode();
      }
      continue;
    }
    const selfClosed = /\/\s*$/.test(m[3] || '');
    if (xml ? selfClosed : VOID.has(name) || SELF_CLOSING.has(name) || (selfClosed && foreign > 0)) {
      work += stack.length;
      if (!xml && !foreign && ENDS_ITS_KIND.has(name)) work += REMAKE_UNITS * remade * remade;
      if (!xml && !foreign && (IGNORED_IN_BODY.has(name) || (TABLE_PARTS.has(name) && !open.get('table')))) noNode();
      else run = 0;
      continue;
    }
    run = 0;
    if (RAW_TEXT.has(name) && !foreign && !xml) {
      const END = new RegExp(`</${name}`, 'ig');
      END.lastIndex = TAG.lastIndex;
      const end = END.exec(text);
      if (!end) break;
      TAG.lastIndex = textFrom = end.index;
      continue;
    }
    if (CLOSES_ITS_KIND.has(name) && !foreign && !xml) (CLOSE_ALONE.has(name) ? endTag : close)(name);
    if (HEADINGS.has(name) && !foreign && !xml && HEADINGS.has(stack[stack.length - 1])) pop();
    stack.push(name);
    const kind = FORMATTING.has(name) && !foreign && !xml ? `${name} ${(m[3] || '').trim()}` : null;
    kinds.push(kind);
    if (kind !== null) {
      const n = (alike.get(kind) || 0) + 1;
      alike.set(kind, n);
      if (n <= 3) remade++;
    }
    open.set(name, (open.get(name) || 0) + 1);
    if (FOREIGN.has(name)) foreign++;
    work += stack.length;
    if (stack.length > depth) {
      depth = stack.length;
      if (depth > limit) break;
    }
  }
  return { depth, work };
}

/** How deep the elements of a parsed document nest, in one walk; stops once `limit` is passed. */
export function documentDepth(doc, limit = MAX_CHAPTER_DEPTH) {
  let max = 0;
  let depth = 0;
  let el = doc?.documentElement;
  if (!el) return 0;
  depth = 1;
  max = 1;
  for (;;) {
    if (el.firstElementChild) {
      el = el.firstElementChild;
      depth++;
      if (depth > max) {
        max = depth;
        if (max > limit) return max;
      }
      continue;
    }
    while (el && !el.nextElementSibling) {
      el = el.parentElement;
      depth--;
    }
    if (!el || depth <= 0) return max;
    el = el.nextElementSibling;
  }
}
