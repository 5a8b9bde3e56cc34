// Tearing a navigator down completely. The published destroy leaves work running that then touches a
// navigator that no longer exists: the fixed-layout pool's delayed frame loads fire after the pool was
// emptied ("Cannot read properties of undefined (reading 'load')"), the window's resize observer keeps
// re-laying out the old book, and a navigator destroyed while it was still loading goes on to build a
// frame pool and load frames, whose requests for the old book's files reach the reader base URL after
// the next book has taken it (404s). Here a destroyed navigator marks its container, and a frame pool
// of a marked container neither updates nor keeps timers. An update already under way when its
// navigator was torn down still goes on once its chapter has been read, and loads (or, in a fixed-layout
// pool, empties) frames whose container has left the page: a frame outside the page has no window, and
// the published frame managers then fail on it ("Cannot read properties of null (reading 'location')",
// where nothing catches it). Here a frame manager leaves a frame that is gone alone, and a destroyed
// pool keeps no timers and no pending shows that updates still running would set.
import {
  EpubNavigator, FramePoolManager, FXLFramePoolManager, FrameManager, FXLFrameManager,
} from '@readium/navigator';
import { method, field } from './members.js';

export const members = [
  method('EpubNavigator', 'destroy', EpubNavigator),
  field('EpubNavigator', 'container', EpubNavigator),
  field('EpubNavigator', 'resizeObserver', EpubNavigator),
  method('FramePoolManager', 'update', FramePoolManager),
  method('FramePoolManager', 'destroy', FramePoolManager),
  field('FramePoolManager', 'container', FramePoolManager),
  method('FXLFramePoolManager', 'update', FXLFramePoolManager),
  method('FXLFramePoolManager', 'destroy', FXLFramePoolManager),
  method('FXLFramePoolManager', 'resizeHandler', FXLFramePoolManager),
  field('FXLFramePoolManager', 'container', FXLFramePoolManager),
  field('FXLFramePoolManager', 'delayedTimeout', FXLFramePoolManager),
  field('FXLFramePoolManager', 'delayedShow', FXLFramePoolManager),
  field('FXLFramePoolManager', 'blobs', FXLFramePoolManager),
  field('FXLFramePoolManager', 'resizeTimeout', FXLFramePoolManager, { late: true }),
  method('FrameManager', 'load', FrameManager),
  method('FrameManager', 'show', FrameManager),
  method('FXLFrameManager', 'show', FXLFrameManager),
  field('FrameManager', 'frame', FrameManager),
  method('FXLFrameManager', 'load', FXLFrameManager),
  method('FXLFrameManager', 'unload', FXLFrameManager),
  field('FXLFrameManager', 'frame', FXLFrameManager),
];

const gone = (pool) => !!pool?.container?.vvDestroyed;

function clearTimers(pool) {
  for (const id of pool.delayedTimeout?.values?.() ?? []) clearTimeout(id);
  pool.delayedTimeout?.clear?.();
  pool.delayedShow?.clear?.();
  clearTimeout(pool.resizeTimeout);
}

export function install() {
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
      try {
        return await update.apply(this, args);
      } catch (e) {
        // An update that was running when the pool was destroyed finds its frames gone: that is no failure.
        if (gone(this)) return undefined;
        throw e;
      }
    };
    const destroy = Pool.prototype.destroy;
    Pool.prototype.destroy = async function () {
      if (this.container) this.container.vvDestroyed = true;
      clearTimers(this);
      // Updates that were running when the destroy began may set timers of their own, now or later: a
      // destroyed pool keeps none.
      const timers = this.delayedTimeout;
      if (timers instanceof Map) timers.set = function (key, id) { clearTimeout(id); return this; };
      // Nor pending shows: the published pool rejects a show still pending when its own time limit ends
      // ("Offscreen load timeout"), and with its load timer gone a destroyed pool's show never comes.
      const shows = this.delayedShow;
      if (shows instanceof Map) shows.set = function () { return this; };
      await destroy.call(this);
      clearTimers(this);
      // The published fixed-layout destroy revokes the chapter documents' addresses but keeps them listed,
      // and an update still running shows every listed chapter of its spread from frames that are gone
      // ("reading 'load'" of undefined, thrown where no one catches it): a destroyed pool lists none, and
      // one made after the destroy is revoked at once.
      const blobs = this.blobs;
      if (this instanceof FXLFramePoolManager && blobs instanceof Map) {
        blobs.clear();
        blobs.set = function (key, url) { URL.revokeObjectURL(url); return this; };
      }
    };
  }

  // A frame outside the page: its navigator was torn down (the page never loads or shows a detached
  // frame; showing one made its messenger with no window to post to).
  for (const [Manager, names] of [[FrameManager, ['load', 'show']], [FXLFrameManager, ['load', 'unload', 'show']]]) {
    for (const name of names) {
      const published = Manager.prototype[name];
      Manager.prototype[name] = function (...args) {
        if (!this.frame?.contentWindow) return Promise.resolve(undefined);
        return published.apply(this, args);
      };
    }
  }

  const resize = FXLFramePoolManager.prototype.resizeHandler;
  FXLFramePoolManager.prototype.resizeHandler = function (...args) {
    if (gone(this)) return undefined;
    return resize.apply(this, args);
  };
}
