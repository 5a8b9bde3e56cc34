// The toolkit's media types are parsed anew on every read: the named ones (MediaType.HTML, MediaType.XHTML
// and the rest) are getters that parse their text, and so is a link's `mediaType`; every question a link's
// type is asked (isHTML, isBitmap…) reads a few of them. Opening a book of 60,000 chapters spent seconds
// there, in pieces of work that held the page (the navigator asks every chapter link whether it is HTML
// when it is made). Each named type is now parsed once and kept, a link's type once per type text (all
// the links of one type share it), and whether a type is HTML once per type. A media type is never
// changed once made, and the toolkit compares them by value, so a kept one answers as a new one did.
import { Link, MediaType } from '@readium/shared';
import { getter } from './members.js';

// MediaType's named types are static getters: declared with no class (start-up looks at prototypes)
// and checked by `namedTypeProblems` on the class itself.
export const members = [
  getter('Link', 'mediaType', Link),
  getter('MediaType', 'isHTML', MediaType),
];

// A book names a handful of types; a hostile one naming many more only stops being kept past this.
const MOST_KEPT_TYPES = 1024;
const NAMED_TYPES = ['HTML', 'XHTML'];

/** The named media types this patch leans on that are no longer getters of MediaType, as labels. */
export const namedTypeProblems = () => NAMED_TYPES
  .filter((name) => typeof Object.getOwnPropertyDescriptor(MediaType, name)?.get !== 'function')
  .map((name) => `MediaType.${name} (static getter)`);

export function install() {
  const linkType = Object.getOwnPropertyDescriptor(Link.prototype, 'mediaType');
  const byText = new Map();
  Object.defineProperty(Link.prototype, 'mediaType', {
    configurable: true,
    enumerable: linkType.enumerable,
    get() {
      const text = this.type;
      const kept = byText.get(text);
      if (kept) return kept;
      const mediaType = linkType.get.call(this);
      if (typeof text === 'string' && byText.size < MOST_KEPT_TYPES) byText.set(text, mediaType);
      return mediaType;
    },
  });

  const isHtml = Object.getOwnPropertyDescriptor(MediaType.prototype, 'isHTML');
  const htmlOrNot = new WeakMap();
  Object.defineProperty(MediaType.prototype, 'isHTML', {
    configurable: true,
    enumerable: isHtml.enumerable,
    get() {
      let answer = htmlOrNot.get(this);
      if (answer === undefined) {
        answer = isHtml.get.call(this);
        htmlOrNot.set(this, answer);
      }
      return answer;
    },
  });

  for (const name of Object.getOwnPropertyNames(MediaType)) {
    const d = Object.getOwnPropertyDescriptor(MediaType, name);
    if (typeof d?.get !== 'function' || !/^[A-Z0-9_]+$/.test(name)) continue;
    let named;
    Object.defineProperty(MediaType, name, {
      configurable: true,
      enumerable: d.enumerable,
      get() {
        named ??= d.get.call(this);
        return named;
      },
    });
  }
}
