// The text of a book frame as the player reads it: the whole document (not only the screen), cut into
// paragraphs where block elements or line breaks separate text, then into sentences. Nothing here changes
// the document; a sentence becomes a DOM range only when it is spoken or marked.
import { frameText } from '../../core/text/index.js';
import { splitSentences } from './sentences.js';

const BLOCKS = new Set(['address', 'article', 'aside', 'blockquote', 'body', 'caption', 'dd', 'details', 'div', 'dl',
  'dt', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'li', 'main',
  'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul']);
const UNREAD = new Set(['script', 'style', 'noscript', 'template']);

const ELEMENT = 1;
const TEXT = 3;
const tagOf = (el) => String(el.localName || el.nodeName || '').toLowerCase();

function blockAncestor(node) {
  for (let el = node.parentElement; el; el = el.parentElement) if (BLOCKS.has(tagOf(el))) return el;
  return null;
}

/**
 * The text nodes to read, in document order, and the paragraph breaks between them (offsets into their
 * joined text): a node starts a paragraph when a `br` came since the previous one or its block differs.
 */
export function readableNodes(doc) {
  const nodes = [];
  const breaks = new Set();
  const body = doc?.body;
  if (!body) return { nodes, breaks };
  let offset = 0;
  let lastBlock;
  let sawBreak = false;
  // An explicit stack: a deeply nested chapter must not exhaust the call stack.
  const stack = [body];
  while (stack.length) {
    const node = stack.pop();
    if (node.nodeType === TEXT) {
      const block = blockAncestor(node);
      if (nodes.length && (sawBreak || block !== lastBlock)) breaks.add(offset);
      nodes.push(node);
      offset += node.length;
      lastBlock = block;
      sawBreak = false;
      continue;
    }
    if (node.nodeType !== ELEMENT || (node !== body && UNREAD.has(tagOf(node)))) continue;
    if (tagOf(node) === 'br') sawBreak = true;
    for (let c = node.lastChild; c; c = c.previousSibling) stack.push(c);
  }
  return { nodes, breaks };
}

const XML_NS = 'http://www.w3.org/XML/1998/namespace';

/** The language of a frame: the root's lang or xml:lang, the first text's nearest lang, else the book's. */
export function frameLanguage(doc, firstNode, bookLang = '') {
  const root = doc?.documentElement;
  const own = root && (root.getAttribute('lang') || root.getAttributeNS?.(XML_NS, 'lang') || root.getAttribute('xml:lang'));
  if (own) return own;
  const near = firstNode?.parentElement?.closest?.('[lang]')?.getAttribute('lang');
  return near || bookLang || '';
}

/**
 * The prepared text of a frame ({w, href}): {w, href, doc, nodes, lengths, map, items, lang, range(i)},
 * or null when its document cannot be reached or has no body. `range(i)` makes the DOM range of sentence i
 * from the offset map each time it is asked, so a relaid-out frame never keeps a stale one.
 */
export function readFrameText(ref, bookLang = '') {
  let doc;
  try { doc = ref?.w?.document; } catch { return null; }
  if (!doc?.body) return null;
  const { nodes, breaks } = readableNodes(doc);
  const text = frameText(doc, breaks, nodes);
  const items = splitSentences(text.normalized.text);
  return {
    w: ref.w,
    href: ref.href ?? '',
    doc,
    nodes,
    lengths: nodes.map((n) => n.length),
    map: text.normalized.map,
    items,
    lang: frameLanguage(doc, nodes[0], bookLang),
    range(i) {
      const s = items[i];
      return s ? text.rangeOf(s.start, s.end) : null;
    },
    /** Still the document it was read from, with its frame on the page and its text in place. */
    valid() {
      try {
        if (!nodes.length || ref.w.document !== doc) return false;
        return !!ref.w.frameElement?.isConnected;
      } catch {
        return false;
      }
    },
  };
}
