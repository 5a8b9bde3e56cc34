// Chapter markup that tries to run script, for the cleaning tests (unit and in the browser): random
// documents of book markup mixed with every way a chapter could carry script, and a check of a parsed
// document for anything that could still run. Pure functions without imports, so the browser tests can
// hand `survivors` to the page as it stands.

/** A seeded generator of numbers in [0, 1) (mulberry32). */
export function randomOf(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (random, list) => list[Math.floor(random() * list.length)];

// Values that run when followed, written the ways browsers still read as a script scheme.
const SCRIPT_URLS = ['javascript:x()', ' JaVaScRiPt:x()', 'java&#9;script:x()', '&#x20;javascript&#x3A;x()', 'vbscript:x', 'javascript&#58;x()'];
const ACTIVE_DATA = ['data:text/html,&lt;script&gt;x()&lt;/script&gt;', 'DATA:image/svg+xml;base64,PHN2Zz4=', 'data:application/xhtml+xml,x'];
const SVG = 'http://www.w3.org/2000/svg';
const MATH = 'http://www.w3.org/1998/Math/MathML';

// Well-formed pieces: [markup] or [open, close] around children.
const LEAVES = [
  () => '<p>text</p>', () => '<img src="a.png" alt="javascript:title"/>', () => '<br/>', () => 'plain &amp; text',
  () => '<script>x()</script>', () => '<script src="#x"></script>', () => '<base href=""/>',
  (r) => `<a href="${pick(r, SCRIPT_URLS)}">a</a>`, (r) => `<img src="a.png" ${pick(r, ['onerror', 'ONLOAD', 'onClick'])}="x()"/>`,
  (r) => `<iframe src="${pick(r, [...SCRIPT_URLS, ...ACTIVE_DATA])}"></iframe>`, () => '<iframe srcdoc="&lt;script&gt;x()&lt;/script&gt;"></iframe>',
  (r) => `<object data="${pick(r, ACTIVE_DATA)}"></object>`, (r) => `<form action="${pick(r, SCRIPT_URLS)}"><button formaction="${pick(r, SCRIPT_URLS)}">b</button></form>`,
  (r) => `<meta http-equiv="${pick(r, ['refresh', 'Content-Security-Policy', 'set-cookie'])}" content="0;url=javascript:x()"/>`,
  () => `<svg xmlns="${SVG}"><script>x()</script></svg>`, () => `<svg xmlns="${SVG}" onload="x()"><circle r="1"/></svg>`,
  (r) => `<svg xmlns="${SVG}" xmlns:xlink="http://www.w3.org/1999/xlink"><a xlink:href="${pick(r, SCRIPT_URLS)}"><text>t</text></a></svg>`,
  (r) => `<svg xmlns="${SVG}"><a><set attributeName="${pick(r, ['href', 'xlink:href', 'onclick', 'HREF'])}" to="javascript:x()"/><text>t</text></a></svg>`,
  () => `<math xmlns="${MATH}"><mtext href="javascript:x()">m</mtext></math>`, () => '<p xml:base="http://elsewhere.example/">x</p>',
  () => '<x:script xmlns:x="urn:x">x()</x:script>', () => '<style>p{color:red}</style>', () => '<ruby>漢<rt>かん</rt></ruby>',
];
const CONTAINERS = [
  ['<div>', '</div>'], ['<p>', '</p>'], ['<span class="c">', '</span>'], ['<table><tr><td>', '</td></tr></table>'],
  [`<svg xmlns="${SVG}"><foreignObject><div xmlns="http://www.w3.org/1999/xhtml">`, '</div></foreignObject></svg>'],
  [`<svg xmlns="${SVG}"><g>`, '</g></svg>'], ['<noscript>', '</noscript>'], ['<template>', '</template>'],
  [`<math xmlns="${MATH}"><semantics><annotation-xml encoding="text/html"><div xmlns="http://www.w3.org/1999/xhtml">`, '</div></annotation-xml></semantics></math>'],
];
// Tag soup for the HTML parser: pieces that change how what follows is parsed.
const SOUP = [
  '<script>x()</script>', '<SCRIPT SRC=#x></SCRIPT>', '<scr<script>ipt>x()</script>', '<svg><script>x()</script>', '<math><mtext><table><mglyph><style><img src=x onerror=x()>',
  '<svg></p><style><a id="</style><img src=1 onerror=x()>">', '<noscript><p title="</noscript><img src=x onerror=x()>">', '<title><base href=""></title>',
  '<textarea><script>x()</script></textarea>', '<xmp><script>x()</script></xmp>', '<!--', '-->', '<!-- --!>', '/*', '*/', '<![CDATA[', ']]>',
  '<base href="">', '<a href=javascript:x()>', '<a href="  java\tscript:x()">', '<iframe src=javascript:x()>', '<body onload=x()>', '<form><button formaction=javascript:x()>',
  '<meta http-equiv=refresh content="0;url=javascript:x()">', '<iframe srcdoc="<script>x()</script>">', '<object data="data:text/html,x">', '<embed src="javascript:x()">',
  '<select><template><script>x()</script></template></select>', '<table><script>x()</script></table>', '<p>', '</p>', '<div>', '</div>', '<head>', '</head>', '<body>', '"', "'", '<', '>', 'text',
];

function wellFormed(random, depth = 0) {
  let out = '';
  const n = 1 + Math.floor(random() * 4);
  for (let i = 0; i < n; i++) {
    if (depth < 4 && random() < 0.35) {
      const [open, close] = pick(random, CONTAINERS);
      out += open + wellFormed(random, depth + 1) + close;
    } else {
      out += pick(random, LEAVES)(random);
    }
  }
  return out;
}

/** One random chapter: a well-formed XHTML document with hostile parts, or HTML tag soup (possibly cut). */
export function hostileMarkup(random) {
  if (random() < 0.5) {
    const before = random() < 0.3 ? '<!--\nx();/*-->' : '';
    const stray = random() < 0.3 ? '<base href=""/><script src="#x"></script>' : '';
    return `${before}<html xmlns="http://www.w3.org/1999/xhtml">${stray}<head><title>t</title>${random() < 0.3 ? wellFormed(random, 3) : ''}</head>`
      + `<body${random() < 0.2 ? ' onload="x()"' : ''}>${wellFormed(random)}</body></html>`;
  }
  let soup = '';
  const n = 1 + Math.floor(random() * 14);
  for (let i = 0; i < n; i++) soup += pick(random, SOUP);
  return random() < 0.2 ? soup.slice(0, Math.floor(random() * soup.length)) : soup;
}

/**
 * What in a parsed document could still run or re-point it, as short descriptions (empty when nothing):
 * script and base elements of any namespace, handler and srcdoc attributes, xml:base, script addresses in
 * any attribute but the few that only hold text, data: documents where a frame or a link would open them,
 * animations that set an address or a handler, active meta elements and XSLT.
 */
export function survivors(doc) {
  const found = [];
  const TEXT_ONLY = ['title', 'alt', 'class', 'id', 'lang', 'style', 'content', 'name'];
  const runs = (v) => /(?:java|vb|live)script:/i.test(String(v).replace(/[\u0000-\u0020]/g, ''));
  const opensData = (v) => /^data:(?:text\/html|application\/xhtml\+xml|image\/svg\+xml|text\/xml|application\/xml)/i.test(String(v).replace(/[\u0000-\u0020]/g, ''));
  for (const node of Array.from(doc.childNodes)) {
    if (node.nodeType === 7 && node.target === 'xml-stylesheet' && !/type=["']text\/css["']/i.test(node.data)) found.push('xml-stylesheet');
  }
  const elements = [];
  const roots = [doc];
  for (let r = 0; r < roots.length; r++) {
    for (const el of Array.from(roots[r].querySelectorAll('*'))) {
      elements.push(el);
      if (el.content && el.content.nodeType === 11) roots.push(el.content);
    }
  }
  for (const el of elements) {
    const name = el.localName.toLowerCase();
    if (name === 'script' || name === 'base') found.push(name);
    if (name === 'meta' && /^(refresh|set-cookie|content-security-policy)/i.test((el.getAttribute('http-equiv') || '').trim())) found.push('meta');
    if (['set', 'animate', 'animatemotion', 'animatetransform'].includes(name)
      && /^(?:[^:]*:)?(?:href|src|on)/i.test((el.getAttribute('attributeName') || '').trim())) found.push(`${name} of an address`);
    for (const attr of Array.from(el.attributes)) {
      const a = attr.localName.toLowerCase();
      if (a.startsWith('on')) found.push(`${name}@${a}`);
      else if (a === 'srcdoc') found.push('srcdoc');
      else if ((a === 'base' && attr.namespaceURI === 'http://www.w3.org/XML/1998/namespace') || attr.name.toLowerCase() === 'xml:base') found.push('xml:base');
      else if (!TEXT_ONLY.includes(a) && runs(attr.value)) found.push(`${name}@${a}=${attr.value}`);
      else if (['iframe', 'frame', 'object', 'embed', 'a', 'area', 'form', 'button', 'input'].includes(name) && opensData(attr.value)) found.push(`${name}@${a} data`);
    }
  }
  return found;
}
