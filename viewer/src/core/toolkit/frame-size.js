// A fixed-layout frame is laid out from its document's size (its viewport meta, else its body). The pool
// lays every loaded frame out again a moment after each resize, also a frame whose next document has
// come in but has no body yet; the published update then fails ("Cannot read properties of null (reading
// 'scrollWidth')"). Such a frame is left as it is until it is shown, which lays it out.
import { FXLFrameManager } from '@readium/navigator';
import { method, field } from './members.js';

export const members = [
  method('FXLFrameManager', 'update', FXLFrameManager),
  field('FXLFrameManager', 'frame', FXLFrameManager),
];

export function install() {
  const update = FXLFrameManager.prototype.update;
  FXLFrameManager.prototype.update = function (...args) {
    if (!this.frame?.contentWindow?.document?.body) return undefined;
    return update.apply(this, args);
  };
}
