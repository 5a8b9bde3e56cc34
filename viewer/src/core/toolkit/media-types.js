// The toolkit's media types are parsed anew on every read: the named ones (MediaType.HTML, MediaType.XHTML
// and the rest) are getters that parse their text, and so is a link's `mediaType`; every question a link's
// type is asked (isHTML, isBitmap…) reads a few of them. Opening a book of 60,000 chapters spent seconds
// there, in pieces of work that held the page. Each named type is now parsed once and kept, and a link's
// type once for as long as its type text stays the same. A media type is never changed once made, and the
// toolkit compares them by value, so a kept one answers as a new one did.
import { Link, MediaType } from '@readium/shared';
import { getter } from './members.js';

// MediaType's named types are static getters: declared with no class (start-up looks at prototypes)
// and checked by `namedTypeProblems` on the class itself.
export const members = [
  getter('Link', 'mediaType', Link),
];
const NAMED_TYPES = ['HTML', 'XHTML'];

/** The named media types this patch leans on that are no longer getters of MediaType, as labels. */
export const namedTypeProblems = () => NAMED_TYPES
  .filter((name) => typeof Object.getOwnPropertyDescriptor(MediaType, name)?.get !== 'function')
  .map((name) => `MediaType.${name} (static getter)`);

export function install() {
  const linkType = Object.getOwnPropertyDescriptor(Link.prototype, 'mediaType');
  const kept = new WeakMap();
  Object.defineProperty(Link.prototype, 'mediaType', {
    configurable: true,
    enumerable: linkType.enumerable,
    get() {
      const last = kept.get(this);
      if (last && last.type === this.type) return last.mediaType;
      const mediaType = linkType.get.call(this);
      kept.set(this, { type: this.type, mediaType });
      return mediaType;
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
