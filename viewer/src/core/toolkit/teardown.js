// Tearing a navigator down completely. The published destroy leaves work running that then touches a
// navigator that no longer exists: the fixed-layout pool's delayed frame loads fire after the pool was
// emptied ("Cannot read properties of undefined (reading 'load')"), the window's resize observer keeps
// re-laying out the old book, and a navigator destroyed while it was still loading goes on to build a
// frame pool and load frames, whose requests for the old book's files reach the reader base URL after
// the next book has taken it (404s). Here a destroyed navigator marks its container, and a frame pool
// of a marked container neither updates nor keeps timers.
// A jump far from the shown chapter hides the shown frame twice at once (the pool destroys it as out of
// range and hides it as the current one); the frame answers the first hide and then stops listening, so
// the second waited for ever, and with it the jump. A frame being hidden now hides once for both.
import { EpubNavigator, FrameManager, FramePoolManager, FXLFramePoolManager } from '@readium/navigator';

export const TEARDOWN_METHODS = [
  [EpubNavigator, 'destroy'],
  [FramePoolManager, 'update'],
  [FramePoolManager, 'destroy'],
  [FXLFramePoolManager, 'update'],
  [FXLFramePoolManager, 'destroy'],
  [FXLFramePoolManager, 'resizeHandler'],
  [FrameManager, 'hide'],
];

const gone = (pool) => !!pool?.container?.vvDestroyed;

function clearTimers(pool) {
  for (const id of pool.delayedTimeout?.values?.() ?? []) clearTimeout(id);
  pool.delayedTimeout?.clear?.();
  pool.delayedShow?.clear?.();
  clearTimeout(pool.resizeTimeout);
}

export function installTeardown() {
  const navDestroy = EpubNavigator.prototype.destroy;
  EpubNavigator.prototype.destroy = async function destroy() {
    if (this.container) this.container.vvDestroyed = true;
    this.resizeObserver?.disconnect();
    await navDestroy.call(this);
  };

  for (const Pool of [FramePoolManager, FXLFramePoolManager]) {
    const update = Pool.prototype.update;
    Pool.prototype.update = async function (...args) {
      if (gone(this)) return undefined;
      return update.apply(this, args);
    };
    const destroy = Pool.prototype.destroy;
    Pool.prototype.destroy = async function () {
      if (this.container) this.container.vvDestroyed = true;
      clearTimers(this);
      await destroy.call(this);
      // Updates that were running when the destroy began may have set timers of their own.
      clearTimers(this);
    };
  }

  const hide = FrameManager.prototype.hide;
  FrameManager.prototype.hide = function () {
    if (!this.vvHiding) {
      this.vvHiding = hide.call(this).finally(() => { this.vvHiding = null; });
    }
    return this.vvHiding;
  };

  const resize = FXLFramePoolManager.prototype.resizeHandler;
  FXLFramePoolManager.prototype.resizeHandler = function (...args) {
    if (gone(this)) return undefined;
    return resize.apply(this, args);
  };
}
