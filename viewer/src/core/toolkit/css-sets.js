// The Readium CSS set of a book. Readium CSS comes in sets for left-to-right, right-to-left, horizontal
// and vertical Chinese, Japanese and Korean; the navigator injects the left-to-right set into every book.
// Here the set is chosen by the book's first language and reading progression, and the injector hands
// out that set's stylesheets in place of the left-to-right ones. In a right-to-left book, a chapter whose
// root and body name no direction of their own also runs right to left (the left-to-right default would
// leave such chapters left to right).
import { Injector } from '@readium/navigator';
import { method } from './members.js';

export const members = [
  method('Injector', 'getOrCreateBlobUrl', Injector),
];

// The injectables whose stylesheets are replaced, by id.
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

// Neither the root nor the body says which way the chapter runs: the book's direction does.
const RTL_ROOT_CSS = '\n:root:not([dir]):not(:has(> body[dir])){direction:rtl}\n';

const next = { cssSet: 'ltr', rightToLeft: false };

/** The Readium CSS set for the next navigator, and whether the book reads right to left. */
export function setCssSetOverride(set, rightToLeft = false) {
  next.cssSet = set || 'ltr';
  next.rightToLeft = !!rightToLeft;
}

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

export function install() {
  const getOrCreateBlobUrl = Injector.prototype.getOrCreateBlobUrl;
  Injector.prototype.getOrCreateBlobUrl = async function (resource) {
    // An injector keeps the set of the navigator it was made for.
    if (this.__vvCssSet === undefined) {
      this.__vvCssSet = next.cssSet;
      this.__vvRtlRoot = next.cssSet === 'rtl' && next.rightToLeft;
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
