// @vitest-environment-options { "settings": { "disableIframePageLoading": true, "disableJavaScriptFileLoading": true, "disableJavaScriptEvaluation": true, "disableCSSFileLoading": true, "handleDisabledFileLoadingAsSuccess": true } }
import { describe, it, expect, vi } from 'vitest';
import { Injector } from '@readium/navigator';
import { sanitizeChapter, addFramePolicy, framePolicy } from '../src/core/text/sanitize.js';
import { parseChapter } from '../src/core/text/chapter-parse.js';
import { checkNavigatorPatches } from '../src/core/toolkit/index.js';
import { survivors } from './support/hostile-markup.js';

const XHTML = 'http://www.w3.org/1999/xhtml';
const doc = (body, head = '<title>t</title>') => new DOMParser().parseFromString(
  `<?xml version="1.0" encoding="UTF-8"?><html xmlns="${XHTML}" xmlns:svg="http://www.w3.org/2000/svg" `
  + `xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:epub="http://www.idpf.org/2007/ops"><head>${head}</head>`
  + `<body>${body}</body></html>`, 'application/xhtml+xml');

// This DOM reports each frame the parser meets as a page it will not load.
vi.spyOn(console, 'error').mockImplementation(() => {});

describe('cleaning a chapter', () => {
  // [what, body markup, what must be gone (selector-free checks by survivors())]
  it.each([
    ['an HTML script', '<p>a</p><script>parent.x = 1</script>'],
    ['a script that names the chapter itself', '<script src="#x"></script>'],
    ['an SVG script', '<svg xmlns="http://www.w3.org/2000/svg"><script>parent.x = 1</script><circle r="2"/></svg>'],
    ['a script of a foreign namespace', '<x:script xmlns:x="urn:x">1</x:script>'],
    ['a base element', '<base href=""/><p>a</p>'],
    ['event handlers in any case and on any element', '<p onclick="x()" ONMOUSEOVER="y()">a</p><svg xmlns="http://www.w3.org/2000/svg" onload="z()"/>'],
    ['script addresses', '<a href="javascript:x()">a</a><iframe src=" JaVaScRiPt:x()"/><form action="vbscript:x"><button formaction="java&#9;script:x">b</button></form>'],
    ['an SVG link by xlink:href', '<svg xmlns="http://www.w3.org/2000/svg"><a xlink:href="javascript:x()"><text>t</text></a></svg>'],
    ['a MathML link', '<math xmlns="http://www.w3.org/1998/Math/MathML"><mtext href="javascript:x()">m</mtext></math>'],
    ['documents opened from data: addresses', '<iframe src="data:text/html,&lt;script&gt;x()&lt;/script&gt;"/><object data="data:image/svg+xml,x"/><a href="DATA:application/xhtml+xml;base64,AA">a</a>'],
    ['a nested document in srcdoc', '<iframe srcdoc="&lt;script&gt;x()&lt;/script&gt;"/>'],
    ['animations that set an address or a handler', '<svg xmlns="http://www.w3.org/2000/svg"><a><set attributeName="href" to="javascript:x()"/><animate attributeName="xlink:href" values="#a;javascript:x()"/><set attributeName="onclick" to="x()"/><text>t</text></a></svg>'],
    ['xml:base', '<p xml:base="http://elsewhere.example/">a</p>'],
  ])('removes %s', (what, body) => {
    const d = doc(body);
    expect(survivors(d)).not.toEqual([]);
    expect(sanitizeChapter(d)).toBeGreaterThan(0);
    expect(survivors(d)).toEqual([]);
  });

  it.each(['refresh', 'Set-Cookie', 'content-security-policy', ' Content-Security-Policy-Report-Only '])(
    'removes meta http-equiv %s and keeps the other meta elements', (equiv) => {
      const d = doc('<p>a</p>', `<meta charset="utf-8"/><meta name="viewport" content="width=device-width"/><meta http-equiv="${equiv}" content="0;url=javascript:x()"/>`);
      sanitizeChapter(d);
      expect(Array.from(d.getElementsByTagName('meta'), (m) => m.getAttribute('http-equiv') ?? m.getAttribute('name') ?? 'charset'))
        .toEqual(['charset', 'viewport']);
    });

  it('keeps everything a book needs to look right exactly as it was', () => {
    const d = doc(
      '<h1 epub:type="title" style="color:red" class="c" id="t">T</h1>'
      + '<p>Links: <a href="ch2.xhtml#n">rel</a> <a href="https://example.com/on">web</a> <a href="#t">frag</a> <a href="mailto:a@b.example">m</a></p>'
      + '<img src="images/a.png" alt="onerror"/><img src="data:image/svg+xml,%3Csvg/%3E" alt=""/>'
      + '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="url(#g)"/><image xlink:href="images/b.jpg" width="10" height="10"/><animate attributeName="opacity" values="0;1" dur="1s"/><use href="#c"/></svg>'
      + '<math xmlns="http://www.w3.org/1998/Math/MathML"><mfrac><mi>a</mi><mn>2</mn></mfrac></math>'
      + '<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>'
      + '<audio src="a.mp3" controls="controls"><source src="a.ogg"/></audio><table><tr><td>1</td></tr></table>',
      '<title>t</title><meta charset="utf-8"/><link rel="stylesheet" type="text/css" href="style.css"/><style>p{margin:0}</style>',
    );
    const before = new XMLSerializer().serializeToString(d);
    expect(sanitizeChapter(d)).toBe(0);
    expect(new XMLSerializer().serializeToString(d)).toBe(before);
  });

  it('cleans chapters whatever parser read them', () => {
    const { doc: html, html: reparsed } = parseChapter('<html><body><p onclick=x()>a&nbsp;b<script>x()</script><base href=""></body></html>');
    expect(reparsed).toBe(true);
    expect(survivors(html)).toEqual([]);
    expect(html.body.textContent).toBe('a\u00a0b');
  });
});

describe('the frame script policy', () => {
  it('goes first into the head, making a head when the chapter has none', () => {
    const withHead = doc('<p>a</p>', '<title>t</title><link rel="stylesheet" href="s.css"/>');
    const meta = addFramePolicy(withHead, 'n0nce');
    expect(withHead.head.firstElementChild).toBe(meta);
    expect(meta.getAttribute('http-equiv')).toBe('Content-Security-Policy');
    expect(meta.getAttribute('content')).toBe(framePolicy('n0nce'));
    expect(framePolicy('n0nce')).toBe("script-src 'nonce-n0nce'; object-src 'none'");

    const headless = new DOMParser().parseFromString(`<html xmlns="${XHTML}"><body><p>a</p></body></html>`, 'application/xhtml+xml');
    addFramePolicy(headless, 'n0nce');
    expect(headless.documentElement.firstElementChild.localName).toBe('head');
    expect(headless.documentElement.firstElementChild.firstElementChild.getAttribute('content')).toContain("'nonce-n0nce'");
  });

  it('is left out of a document whose root is not html (a policy outside a head is not honoured)', () => {
    const svg = new DOMParser().parseFromString('<svg xmlns="http://www.w3.org/2000/svg"/>', 'image/svg+xml');
    expect(addFramePolicy(svg, 'n')).toBeNull();
  });
});

describe('the navigator\'s chapter documents', () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});

  it('are cleaned before the navigator adds its scripts, which alone carry the nonce the frame admits', async () => {
    checkNavigatorPatches();
    const injector = new Injector({
      rules: [{
        resources: [/\.xhtml$/],
        prepend: [{ id: 'own-script', as: 'script', target: 'head', blob: new Blob(['1'], { type: 'text/javascript' }) }],
        append: [{ id: 'own-sheet', as: 'link', rel: 'stylesheet', target: 'head', blob: new Blob(['p{}'], { type: 'text/css' }) }],
      }],
    });
    const d = doc('<p onclick="x()">a</p><script src="#x"></script>', '<base href=""/><title>t</title>');
    await injector.injectForDocument(d, { href: 'c.xhtml' });
    const scripts = Array.from(d.getElementsByTagName('script'));
    expect(scripts.map((s) => s.id)).toEqual(['own-script']);
    const nonce = scripts[0].getAttribute('nonce');
    expect(nonce).toMatch(/^\S{16,}$/);
    expect(d.head.firstElementChild.getAttribute('content')).toBe(framePolicy(nonce));
    expect(d.getElementsByTagName('base')).toHaveLength(0);
    expect(d.querySelector('p').hasAttribute('onclick')).toBe(false);
    injector.dispose();
  });
});
