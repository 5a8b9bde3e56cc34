// Hiding a frame twice at once. A jump far from the shown chapter hides the shown frame twice at the same
// time (the pool destroys it as out of range and hides it as the current one); the frame answers the
// first hide and then stops listening, so the second waited for ever, and with it the jump. A frame being
// hidden now hides once for both.
import { FrameManager } from '@readium/navigator';
import { method } from './members.js';

export const members = [
  method('FrameManager', 'hide', FrameManager),
];

export function install() {
  const hide = FrameManager.prototype.hide;
  FrameManager.prototype.hide = function () {
    if (!this.vvHiding) {
      this.vvHiding = hide.call(this).finally(() => { this.vvHiding = null; });
    }
    return this.vvHiding;
  };
}
