// A book's chapter is shown in frames of the page's own origin, so nothing in it may run script or point
// the document elsewhere. Every chapter document is cleaned here once it is parsed, whatever road it takes
// (the navigator's frames, the continuous view, the measuring frames, search): what can run (script
// elements of any namespace, event-handler attributes, script URLs, XSLT), what can re-point addresses or
// the document (base elements, xml:base, meta refresh) and what can change the frame's own policies
// (meta content-security-policy and set-cookie) goes; everything that only draws stays.
// The frames the reader builds also carry a script policy of their own (`addFramePolicy`), so a script that
// got past this step still would not run.

const HTML_NS = 'http://www.w3.org/1999/xhtml';
const XML_NS = 'http://www.w3.org/XML/1998/namespace';

// Schemes that run their text as script when followed. Browsers drop ASCII tabs, line breaks and
// leading blanks and controls from a URL before they read its scheme, so those go before the test.
const SCRIPT_SCHEME = /^(?:javascript|vbscript|livescript):/i;
const URL_NOISE = /[\u0000-\u0020]/g;
// Documents that run script when a frame, an object or a navigation opens them from a data: URL.
const ACTIVE_DATA = /^data:(?:text\/html|application\/xhtml\+xml|image\/svg\+xml|text\/xml|application\/xml|[a-z]+\/(?:x-)?(?:java|ecma)script)/i;

// Attributes that hold an address (in any namespace: xlink:href included).
const URL_ATTRIBUTES = new Set([
  'href', 'src', 'action', 'formaction', 'data', 'poster', 'background', 'cite', 'longdesc', 'usemap',
  'codebase', 'lowsrc', 'dynsrc', 'manifest', 'ping', 'icon',
]);
// Elements through which a data: document would open as a page of its own.
const OPENS_DOCUMENTS = new Set(['a', 'area', 'iframe', 'frame', 'embed', 'object', 'form', 'button', 'input', 'portal', 'fencedframe']);
// SVG animation elements set an attribute to a value of theirs: one that sets an address or a handler
// could set it to script.
const ANIMATION = new Set(['set', 'animate', 'animatemotion', 'animatetransform', 'animatecolor']);
const ACTIVE_META = new Set(['refresh', 'set-cookie', 'content-security-policy', 'content-security-policy-report-only']);

const addressOf = (value) => String(value ?? '').replace(URL_NOISE, '');
const isScriptUrl = (value) => SCRIPT_SCHEME.test(addressOf(value));
const isActiveData = (value) => ACTIVE_DATA.test(addressOf(value));
const isHandlerName = (name) => /^on/i.test(name);
const bareName = (name) => String(name ?? '').trim().toLowerCase().replace(/^[^:]*:/, '');

function removesElement(el) {
  const name = el.localName.toLowerCase();
  if (name === 'script' || name === 'base') return true;
  if (name === 'meta') return ACTIVE_META.has((el.getAttribute('http-equiv') || '').trim().toLowerCase());
  if (ANIMATION.has(name)) {
    const target = bareName(el.getAttribute('attributeName'));
    return isHandlerName(target) || URL_ATTRIBUTES.has(target);
  }
  return false;
}

function removesAttribute(el, attr) {
  const name = attr.localName.toLowerCase();
  if (isHandlerName(name)) return true;
  if (name === 'srcdoc') return true;
  if ((name === 'base' && attr.namespaceURI === XML_NS) || attr.name.toLowerCase() === 'xml:base') return true;
  if (!URL_ATTRIBUTES.has(name) && !ANIMATION.has(el.localName.toLowerCase())) return false;
  if (isScriptUrl(attr.value)) return true;
  // An animation's from/to/values/by may hold a list of addresses.
  if (ANIMATION.has(el.localName.toLowerCase())) return attr.value.split(';').some(isScriptUrl);
  return OPENS_DOCUMENTS.has(el.localName.toLowerCase()) && isActiveData(attr.value);
}

// <?xml-stylesheet?> may name an XSLT sheet, whose output is a new document; only CSS sheets stay.
function isTransform(node) {
  if (node.nodeType !== 7 || node.target !== 'xml-stylesheet') return false;
  const type = /\btype\s*=\s*["']([^"']*)["']/i.exec(node.data || '');
  return !type || type[1].trim().toLowerCase() !== 'text/css';
}

// The element after `el` in document order, leaving out `el`'s own subtree, within `root`.
function nextOutside(el, root) {
  for (let n = el; n && n !== root; n = n.parentNode) {
    if (n.nextElementSibling) return n.nextElementSibling;
  }
  return null;
}

/**
 * Removes from a parsed chapter everything that could run script or re-point the document (above), in
 * place; answers how many elements and attributes went. Anything else is left exactly as it was. One walk
 * in document order, so its time grows with the size of the chapter whatever its depth.
 */
export function sanitizeChapter(doc) {
  let removed = 0;
  if (!doc?.documentElement) return removed;
  for (const node of Array.from(doc.childNodes)) {
    if (isTransform(node)) { node.remove(); removed++; }
  }
  // The document, then the content of every template in it: inert as it stands, but written out with the
  // chapter, and another parser may not keep it in its template.
  const roots = [doc];
  for (let r = 0; r < roots.length; r++) {
    const root = roots[r];
    let el = root.firstElementChild;
    while (el) {
      if (removesElement(el)) {
        const next = nextOutside(el, root);
        el.remove();
        removed++;
        el = next;
        continue;
      }
      for (const attr of Array.from(el.attributes)) {
        if (!removesAttribute(el, attr)) continue;
        el.removeAttributeNode(attr);
        removed++;
      }
      if (el.content && el.content.nodeType === 11) roots.push(el.content);
      el = el.firstElementChild || nextOutside(el, root);
    }
  }
  return removed;
}

// The nonce of the page's own scripts (its policy names it; the shell makes a new one for every load of
// the page). Read once: the element's `nonce` keeps the value after the browser hides the attribute.
let pageNonce = null;

/** The nonce the frames' own scripts carry: the page's, or (outside the program) one made here. */
export function frameScriptNonce() {
  if (pageNonce) return pageNonce;
  const meta = typeof document !== 'undefined' ? document.querySelector('meta[property="csp-nonce"]') : null;
  const fromPage = meta && (meta.nonce || meta.getAttribute('nonce'));
  if (fromPage) pageNonce = fromPage;
  else {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    pageNonce = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return pageNonce;
}

/** The script policy of a frame the reader builds: only scripts that carry the nonce run. */
export const framePolicy = (nonce) => `script-src 'nonce-${nonce}'; object-src 'none'`;

/**
 * Puts the frame's script policy first into the head of a chapter document (making a head when there is
 * none), so it is in force before any script of the document is met. Answers the meta element, or null
 * when the document's root cannot hold a head (a policy outside a head is not honoured).
 */
export function addFramePolicy(doc, nonce = frameScriptNonce()) {
  const root = doc?.documentElement;
  if (!root || root.localName.toLowerCase() !== 'html') return null;
  const ns = root.namespaceURI || HTML_NS;
  let head = Array.from(root.children).find((el) => el.localName.toLowerCase() === 'head');
  if (!head) {
    head = doc.createElementNS(ns, 'head');
    root.insertBefore(head, root.firstChild);
  }
  const meta = doc.createElementNS(ns, 'meta');
  meta.setAttribute('http-equiv', 'Content-Security-Policy');
  meta.setAttribute('content', framePolicy(nonce));
  head.insertBefore(meta, head.firstChild);
  return meta;
}
