// Which page of a fixed-layout book stands alone first. The navigator decides the spread shift itself
// (FXLSpreader.testShift) and always leaves room for a lone first page on the spine. The reader lets the
// user choose per book (the spread-start setting): the choice overrides the toolkit's decision, the
// spreads are indexed again with it, and without a shift the spine loses the room for a lone page.
import { FXLSpreader, FXLFramePoolManager } from '@readium/navigator';
import { method, getter, field } from './members.js';

export const members = [
  method('FXLSpreader', 'testShift', FXLSpreader),
  method('FXLSpreader', 'index', FXLSpreader),
  field('FXLSpreader', 'shift', FXLSpreader),
  method('FXLFramePoolManager', 'updateSpineStyle', FXLFramePoolManager),
  getter('FXLFramePoolManager', 'shift', FXLFramePoolManager),
  field('FXLFramePoolManager', 'spineElement', FXLFramePoolManager),
];

let wanted;

/** The shift of the next navigator's spreads: true or false, or undefined to leave it to the toolkit. */
export function setSpreadShiftOverride(value) { wanted = value; }

export function install() {
  const testShift = FXLSpreader.prototype.testShift;
  FXLSpreader.prototype.testShift = function (publication) {
    testShift.call(this, publication);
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
}
