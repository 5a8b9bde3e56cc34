// Where the reader needs the Readium navigator to behave differently from the published one, it is
// changed here and only here:
//  - tolerant HTML frames: an empty chapter becomes an empty page, a malformed XHTML chapter is read
//    again with the HTML parser (done by the fetcher the publication is built with);
//  - a process-wide override of the fixed-layout spread shift (which page stands alone first), with
//    the spine laid out for it (the published pool always leaves room for a lone first page);
//  - the Readium CSS set chosen by language and direction (the published navigator injects the
//    left-to-right set into every book), and in a right-to-left book a chapter that names no direction
//    of its own runs right to left (the published navigator leaves such chapters left to right);
//  - the vertical-pagination flag for vertically written books;
//  - keys with `suppressOnInteractiveElement` are left alone while the focus is in a form field;
//  - the column snapper: right-to-left chapters turn, jump and report their place, and snapping or the
//    bounce at an end no longer undoes a turn or jump made meanwhile (patch-columns.js);
//  - a destroyed navigator stops all its work, also when it was destroyed while loading (patch-teardown.js);
//  - no script of a book runs in a chapter frame; only the navigator's own do (patch-frame-scripts.js).
// `checkNavigatorPatches` runs at start-up and throws when a method patched here has gone missing, so a
// toolkit upgrade fails loudly instead of quietly losing these behaviours.
import { EpubNavigator, FXLFramePoolManager, FXLSpreader, FrameManager, Injector, ReadiumCSS } from '@readium/navigator';
import { HttpFetcher } from '@readium/shared';
import { adaptColumnSnapper } from './column-snapper.js';
import { TEARDOWN_METHODS, installTeardown } from './teardown.js';
import { FRAME_SCRIPT_METHODS, installFrameScripts } from './frame-scripts.js';
import { parseChapter } from '../text/chapter-parse.js';

const MALFORMED_WARNING = '잘못 짜인 XHTML 이라 HTML 파서로 다시 읽는다: ';
export const EMPTY_XHTML = '<?xml version="1.0" encoding="UTF-8"?>\n'
  + '<html xmlns="http://www.w3.org/1999/xhtml"><head><title></title></head><body></body></html>';

const overrides = { spreadShift: undefined, cssSet: 'ltr', rightToLeft: false, vertical: false };

// Neither the root nor the body says which way the chapter runs: the book's direction does.
const RTL_ROOT_CSS = '\n:root:not([dir]):not(:has(> body[dir])){direction:rtl}\n';

export function setSpreadShiftOverride(value) { overrides.spreadShift = value; }
/** The Readium CSS set for the next navigator, and whether the book reads right to left. */
export function setCssSetOverride(set, rightToLeft = false) {
  overrides.cssSet = set || 'ltr';
  overrides.rightToLeft = !!rightToLeft;
}
export function setVerticalPagination(on) { overrides.vertical = !!on; }

/** The Readium CSS set of a publication: by its first language and its reading progression. */
export function cssSetFor(languages, readingProgression) {
  const first = (Array.isArray(languages) ? languages[0] : languages);
  if (!first) return 'ltr';
  const lang = String(first).toLowerCase();
  const primary = lang.split('-')[0];
  if (['zh', 'ja', 'ko'].includes(primary)) return readingProgression === 'rtl' ? 'cjk-vertical' : 'cjk-horizontal';
  if (lang.startsWith('mn-mong')) return 'mongolian-vertical';
  if (['ar', 'fa', 'he'].includes(primary)) return 'rtl';
  return 'ltr';
}

// ---- tolerant HTML ----

const isHtmlType = (type) => /^(application\/xhtml\+xml|text\/html)\b/i.test(type || '');

/**
 * The text a frame is built from. Empty text becomes an empty XHTML document; text that the
 * resource's own parser rejects is parsed as HTML and serialised back as well-formed markup.
 */
export function tolerantHtml(text, mediaType, href, parser = new DOMParser(), serializer = new XMLSerializer()) {
  if (!text || !text.trim()) return EMPTY_XHTML;
  if (!/xhtml|xml/i.test(mediaType || '')) return text;
  const { doc: html, html: reparsed } = parseChapter(text, parser);
  if (!reparsed) return text;
  console.warn(MALFORMED_WARNING + href);
  html.documentElement.setAttribute('xmlns', 'http://www.w3.org/1999/xhtml');
  return serializer.serializeToString(html);
}

/** An HTTP fetcher whose HTML resources read tolerantly (the navigator builds frames from them). */
export function tolerantFetcher(baseUrl) {
  const inner = new HttpFetcher(undefined, baseUrl);
  return {
    links: () => inner.links(),
    close: () => inner.close(),
    get(link) {
      const res = inner.get(link);
      if (!isHtmlType(link.type)) return res;
      const readAsString = res.readAsString.bind(res);
      res.readAsString = async () => tolerantHtml(await readAsString(), link.type, link.href);
      return res;
    },
  };
}

// ---- Readium CSS sets ----

const CSS_LOADERS = {
  rtl: {
    'readium-css-before': () => import('@readium/css/css/dist/rtl/ReadiumCSS-before.css?raw'),
    'readium-css-default': () => import('@readium/css/css/dist/rtl/ReadiumCSS-default.css?raw'),
    'readium-css-after': () => import('@readium/css/css/dist/rtl/ReadiumCSS-after.css?raw'),
  },
  'cjk-horizontal': {
    'readium-css-before': () => import('@readium/css/css/dist/cjk-horizontal/ReadiumCSS-before.css?raw'),
    'readium-css-default': () => import('@readium/css/css/dist/cjk-horizontal/ReadiumCSS-default.css?raw'),
    'readium-css-after': () => import('@readium/css/css/dist/cjk-horizontal/ReadiumCSS-after.css?raw'),
  },
  'cjk-vertical': {
    'readium-css-before': () => import('@readium/css/css/dist/cjk-vertical/ReadiumCSS-before.css?raw'),
    'readium-css-default': () => import('@readium/css/css/dist/cjk-vertical/ReadiumCSS-default.css?raw'),
    'readium-css-after': () => import('@readium/css/css/dist/cjk-vertical/ReadiumCSS-after.css?raw'),
  },
};
CSS_LOADERS['mongolian-vertical'] = CSS_LOADERS['cjk-vertical'];

// ---- keys ----

function isInteractiveTarget(target) {
  if (!target || typeof target !== 'object') return false;
  const tag = String(target.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable === true;
}

function patchKeyManager(manager) {
  const proto = manager && Object.getPrototypeOf(manager);
  if (!proto || typeof proto.match !== 'function') {
    throw new Error('navigator patch: keyboard manager has no match()');
  }
  if (proto.match.__vvPatched) return;
  const original = proto.match;
  const match = function (event, combos) {
    const usable = isInteractiveTarget(event && event.target)
      ? combos.filter((c) => !c.suppressOnInteractiveElement)
      : combos;
    return usable.length > 0 && original.call(this, event, usable);
  };
  match.__vvPatched = true;
  proto.match = match;
}

// ---- installation ----

const REQUIRED = [
  [FXLSpreader, 'testShift'],
  [FXLSpreader, 'index'],
  [FXLFramePoolManager, 'updateSpineStyle'],
  [ReadiumCSS, 'update'],
  [Injector, 'getOrCreateBlobUrl'],
  [EpubNavigator, 'load'],
  [FrameManager, 'load'],
  ...TEARDOWN_METHODS,
  ...FRAME_SCRIPT_METHODS,
];

let installed = false;

export function checkNavigatorPatches() {
  const missing = REQUIRED.filter(([cls, name]) => typeof cls?.prototype?.[name] !== 'function')
    .map(([cls, name]) => `${cls?.name || '?'}.${name}`);
  if (missing.length) throw new Error(`navigator patch: missing ${missing.join(', ')}`);
  if (installed) return;
  installed = true;
  installTeardown();
  installFrameScripts();

  const testShift = FXLSpreader.prototype.testShift;
  FXLSpreader.prototype.testShift = function (publication) {
    testShift.call(this, publication);
    const wanted = overrides.spreadShift;
    if (typeof wanted === 'boolean' && wanted !== this.shift) {
      this.shift = wanted;
      this.index(publication, true);
    }
  };

  const updateSpineStyle = FXLFramePoolManager.prototype.updateSpineStyle;
  FXLFramePoolManager.prototype.updateSpineStyle = function (...args) {
    updateSpineStyle.apply(this, args);
    if (!this.shift && this.spineElement) {
      this.spineElement.style.marginLeft = '0';
      this.spineElement.style.marginRight = '0';
    }
  };

  const update = ReadiumCSS.prototype.update;
  ReadiumCSS.prototype.update = function (settings) {
    update.call(this, settings);
    this.rsProperties.noVerticalPagination = overrides.vertical ? true : null;
  };

  // A frame's modules are mounted when it loads; its column snapper is adapted before anyone can ask
  // it to turn.
  const frameLoad = FrameManager.prototype.load;
  FrameManager.prototype.load = async function (...args) {
    const wnd = await frameLoad.apply(this, args);
    adaptColumnSnapper(this.loader);
    return wnd;
  };

  const getOrCreateBlobUrl = Injector.prototype.getOrCreateBlobUrl;
  Injector.prototype.getOrCreateBlobUrl = async function (resource) {
    if (this.__vvCssSet === undefined) {
      this.__vvCssSet = overrides.cssSet;
      this.__vvRtlRoot = overrides.cssSet === 'rtl' && overrides.rightToLeft;
    }
    const loader = CSS_LOADERS[this.__vvCssSet]?.[resource && resource.id];
    if (loader) {
      let text = (await loader()).default;
      if (this.__vvRtlRoot && resource.id === 'readium-css-before') text += RTL_ROOT_CSS;
      resource = { ...resource, blob: new Blob([text], { type: 'text/css' }) };
    }
    return getOrCreateBlobUrl.call(this, resource);
  };
}

/** Builds a navigator with the patches in force; the key patch needs the instance's own manager. */
export function createNavigator(host, publication, listeners, positions, configuration) {
  checkNavigatorPatches();
  const nav = new EpubNavigator(host, publication, listeners, positions, undefined, configuration);
  if (nav._keyboardPeripheralsManager) patchKeyManager(nav._keyboardPeripheralsManager.keyManager);
  return nav;
}
