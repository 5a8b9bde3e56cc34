// Vertically written books. The navigator paginates a vertical chapter in columns, which breaks its
// lines across screens; Readium CSS has a flag that turns that pagination off (the page then moves the
// chapter sideways itself). The toolkit never sets the flag, so it is set here on every CSS update of
// a navigator built for a vertical book.
import { ReadiumCSS, RSProperties } from '@readium/navigator';
import { method, field } from './members.js';

export const members = [
  method('ReadiumCSS', 'update', ReadiumCSS),
  field('ReadiumCSS', 'rsProperties', ReadiumCSS),
  field('RSProperties', 'noVerticalPagination', RSProperties),
];

let vertical = false;

/** Whether the next navigator shows a vertically written book. */
export function setVerticalPagination(on) { vertical = !!on; }

export function install() {
  const update = ReadiumCSS.prototype.update;
  ReadiumCSS.prototype.update = function (settings) {
    update.call(this, settings);
    this.rsProperties.noVerticalPagination = vertical ? true : null;
  };
}
