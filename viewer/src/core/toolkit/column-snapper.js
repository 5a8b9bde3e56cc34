// The navigator's column snapper: the module that turns pages inside a paginated chapter frame.
//
// Right-to-left chapters. The snapper assumes that scrollLeft runs from 0 upwards and tells direction by
// the body's `dir` attribute. A chapter whose principal direction is right to left scrolls from 0 down
// to negative offsets instead (the navigator itself puts `dir="rtl"` on the root, not on the body), so
// its turns, jumps and progress reports all went wrong: forward turns were refused, backward ones moved
// forward, and every jump landed on the first screen. For such chapters the snapper's commands are
// answered here in terms of the logical offset (-scrollLeft: 0 on the first screen, growing forward);
// left-to-right chapters keep the published commands.
//
// In every direction: snapping to the screen shown (after a resize, when a frame is shown) reads the
// offset in the animation frame in which it scrolls, and the bounce at either end of the book no longer
// puts the offset back later; the published ones both undid a turn or a jump made in between.
//
// The snapper is mounted in a frame when the frame loads; it is adapted right after, before anyone can
// ask it to turn.
import { FrameManager } from '@readium/navigator';
import { method, field } from './members.js';

const MODULE = 'column_snapper';

export const members = [
  method('FrameManager', 'load', FrameManager),
  field('FrameManager', 'loader', FrameManager),
  field('Loader', 'loadedModules'),
  ...['wnd', 'comms', 'overscroll', 'shakeTimeout', 'alreadyScrollLeft', 'snappingCancelled', 'touchState', 'endingX',
    'onTouchMover', 'onTouchEnder'].map((name) => field('ColumnSnapper', name)),
  ...['doc', 'reportProgress', 'scrollOffset', 'shake', 'snapOffset', 'snapCurrentOffset', 'onTouchMove', 'onTouchEnd',
    'dragOffset', 'clearTouches'].map((name) => method('ColumnSnapper', name)),
  field('SnapperComms', 'registrar'),
  method('SnapperComms', 'send'),
];

/**
 * True when the frame's document scrolls to negative offsets: its principal writing mode (taken from
 * the body when there is one, as for the viewport) runs right to left.
 */
export function scrollsBackward(wnd) {
  const doc = wnd.document;
  const el = doc.body || doc.documentElement;
  if (!el) return false;
  const cs = wnd.getComputedStyle(el);
  const mode = cs.writingMode || 'horizontal-tb';
  if (mode !== 'horizontal-tb') return mode.endsWith('-rl');
  return cs.direction === 'rtl';
}

/** Screen-aligned offset of the screen holding logical offset `x` (screens are `w` wide). */
export function screenAt(x, w, last) {
  if (!(w > 0)) return 0;
  return Math.min(last, Math.max(0, Math.floor((x + 1) / w) * w));
}

/** The snapper's document in logical terms: `at` is the offset from the first screen, `sign` maps it back. */
function geometry(s) {
  const el = s.doc();
  const w = s.wnd.innerWidth;
  const sw = el.scrollWidth;
  const last = Math.max(0, Math.round(sw / w) - 1) * w;
  const sign = scrollsBackward(s.wnd) ? -1 : 1;
  return { el, w, sw, last, sign, at: sign * el.scrollLeft };
}

function clearSelection(wnd) {
  wnd.getSelection()?.removeAllRanges();
}

/** Moves to a logical offset; answers whether the document moved. */
function moveTo(s, offset) {
  const el = s.doc();
  const before = el.scrollLeft;
  el.scrollLeft = -offset;
  clearSelection(s.wnd);
  return el.scrollLeft !== before;
}

/** A turn: moves one screen when there is one, reporting the new place. */
function turn(s, target, g, ack) {
  const moved = target >= 0 && target <= g.last && moveTo(s, target);
  if (moved) s.reportProgress();
  ack(moved);
}

/** A jump: always reports and succeeds, also when already there. */
function jump(s, target, ack) {
  moveTo(s, target);
  s.reportProgress();
  ack(true);
}

/** Logical offset of a point `v` pixels from the frame's left edge. */
const logicalX = (g, v) => g.w - v + g.at;

// The snapper's commands for right-to-left chapters, `this` being the snapper. Each answers through
// `ack` on the next animation frame, as the published ones do.
const COMMANDS = {
  go_next(data, ack) {
    const g = geometry(this);
    turn(this, screenAt(g.at, g.w, g.last) + g.w, g, ack);
  },
  go_prev(data, ack) {
    const g = geometry(this);
    turn(this, screenAt(g.at, g.w, g.last) - g.w, g, ack);
  },
  go_progression(p, ack) {
    const g = geometry(this);
    jump(this, screenAt(g.sw * p, g.w, g.last), ack);
  },
  go_end(data, ack) {
    const g = geometry(this);
    if (g.at === g.last) ack(false);
    else jump(this, g.last, ack);
  },
  go_start(data, ack) {
    const g = geometry(this);
    if (g.at === 0) ack(false);
    else jump(this, 0, ack);
  },
  go_id(id, ack) {
    const target = this.wnd.document.getElementById(id);
    if (!target) { ack(false); return; }
    const g = geometry(this);
    // The start edge of the element's first box decides its screen.
    const box = target.getClientRects()[0] || target.getBoundingClientRect();
    jump(this, screenAt(logicalX(g, box.right - 1), g.w, g.last), ack);
  },
};

function takeOverCommands(snapper) {
  const registrar = snapper.comms?.registrar;
  if (!(registrar instanceof Map)) throw new Error('navigator patch: column snapper has no command registrar');
  for (const [key, command] of Object.entries(COMMANDS)) {
    const entry = registrar.get(key)?.find((r) => r.module === MODULE);
    if (!entry) throw new Error(`navigator patch: column snapper has no ${key}`);
    if (entry.cb.vvRtl) continue;
    const published = entry.cb;
    const cb = (data, ack) => {
      if (key === 'go_progression' && !(data >= 0 && data <= 1)) { published(data, ack); return; }
      if (!scrollsBackward(snapper.wnd)) { published(data, ack); return; }
      snapper.wnd.requestAnimationFrame(() => command.call(snapper, data, ack));
    };
    cb.vvRtl = true;
    entry.cb = cb;
  }
}

// Methods the snapper calls on itself (progress, snapping back after a resize or a drag, touches).
function patchPrototype(proto) {
  if (proto.vvRtl) return;
  proto.vvRtl = true;
  const published = {
    reportProgress: proto.reportProgress,
    scrollOffset: proto.scrollOffset,
    shake: proto.shake,
    snapOffset: proto.snapOffset,
    snapCurrentOffset: proto.snapCurrentOffset,
    onTouchMove: proto.onTouchMove,
    onTouchEnd: proto.onTouchEnd,
  };
  for (const [name, fn] of Object.entries(published)) {
    if (typeof fn !== 'function') throw new Error(`navigator patch: column snapper has no ${name}()`);
  }

  proto.reportProgress = function reportProgress() {
    if (!scrollsBackward(this.wnd)) { published.reportProgress.call(this); return; }
    const g = geometry(this);
    const clamp = (v) => Math.max(0, Math.min(1, v));
    this.comms.send('progress', { start: clamp(g.at / g.sw), end: clamp((g.at + g.w) / g.sw) });
  };

  proto.scrollOffset = function scrollOffset() {
    if (!scrollsBackward(this.wnd)) return published.scrollOffset.call(this);
    return this.doc().scrollLeft;
  };

  // The bounce at either end of the book. The published one put the scroll offset back 150 ms later,
  // undoing a turn made meanwhile (and, below zero, jumping to the first screen); the bounce is a
  // transform and never moves the offset, so nothing needs putting back.
  proto.shake = function shake() {
    if (this.overscroll !== 0 || this.shakeTimeout !== 0) return;
    const el = this.doc();
    el.classList.add(scrollsBackward(this.wnd) ? 'readium-bounce-l' : 'readium-bounce-r');
    this.shakeTimeout = this.wnd.setTimeout(() => {
      el.classList.remove('readium-bounce-l', 'readium-bounce-r');
      this.shakeTimeout = 0;
    }, 150);
  };

  // Still called by the published text jump with a document x (left edge of the found text).
  proto.snapOffset = function snapOffset(x) {
    if (!scrollsBackward(this.wnd)) return published.snapOffset.call(this, x);
    const g = geometry(this);
    return -screenAt(g.w - x - 1, g.w, g.last);
  };

  proto.snapCurrentOffset = function snapCurrentOffset(dragged = false, quiet = false) {
    if (dragged && !scrollsBackward(this.wnd)) { published.snapCurrentOffset.call(this, dragged, quiet); return; }
    const start = -(this.alreadyScrollLeft || 0);
    // A finger moving right pages forward in a right-to-left book.
    const forward = dragged ? -this.dragOffset() : 0;
    this.snappingCancelled = true;
    this.wnd.requestAnimationFrame(() => {
      const g = geometry(this);
      let target;
      if (dragged) {
        const step = forward > g.w / 3 ? g.w : (forward < -g.w / 3 ? -g.w : 0);
        target = Math.min(g.last, Math.max(0, screenAt(start, g.w, g.last) + step));
      } else {
        target = screenAt(g.at + g.w / 3, g.w, g.last);
      }
      g.el.style.removeProperty('transform');
      g.el.scrollLeft = g.sign * target;
      this.clearTouches();
      if (!quiet) this.reportProgress();
    });
  };

  proto.onTouchMove = function onTouchMove(ev) {
    if (!scrollsBackward(this.wnd)) { published.onTouchMove.call(this, ev); return; }
    if (this.touchState === 0) return;
    if (this.touchState === 1) { this.touchState = 2; clearSelection(this.wnd); }
    this.endingX = ev.touches[0].clientX;
    const g = geometry(this);
    g.el.scrollLeft = Math.min(0, Math.max(-g.last, (this.alreadyScrollLeft || 0) + this.dragOffset()));
  };

  proto.onTouchEnd = function onTouchEnd(ev) {
    if (!scrollsBackward(this.wnd)) { published.onTouchEnd.call(this, ev); return; }
    if (this.touchState === 2) {
      const g = geometry(this);
      const forward = -this.dragOffset();
      if (g.sw <= g.w) {
        this.reportProgress();
        if (forward > 5) this.comms.send('no_more', undefined);
        if (forward < -5) this.comms.send('no_less', undefined);
      } else if (g.at < 5 && forward < -5) {
        this.comms.send('no_less', undefined);
      } else if (g.last - g.at < 5 && forward > 5) {
        this.comms.send('no_more', undefined);
      }
      this.snapCurrentOffset(true);
      this.comms.send('swipe', this.dragOffset());
    }
    this.touchState = 0;
  };
}

// The touch listeners were bound to the methods of the moment the snapper was built; bind them anew so
// the patched methods answer.
function rebindTouches(s) {
  const wnd = s.wnd;
  for (const [type, prop, method] of [['touchmove', 'onTouchMover', 'onTouchMove'], ['touchend', 'onTouchEnder', 'onTouchEnd']]) {
    if (s[prop]?.vvRtl) continue;
    wnd.removeEventListener(type, s[prop]);
    s[prop] = s[method].bind(s);
    s[prop].vvRtl = true;
    wnd.addEventListener(type, s[prop], { passive: true });
  }
}

/** Adapts the column snapper that a frame's module loader mounted (nothing when it has none). */
export function adaptColumnSnapper(loader) {
  const snapper = loader?.loadedModules?.find((m) => m?.constructor?.moduleName === MODULE);
  if (!snapper) return;
  patchPrototype(Object.getPrototypeOf(snapper));
  takeOverCommands(snapper);
  rebindTouches(snapper);
}

export function install() {
  const frameLoad = FrameManager.prototype.load;
  FrameManager.prototype.load = async function (...args) {
    const wnd = await frameLoad.apply(this, args);
    adaptColumnSnapper(this.loader);
    return wnd;
  };
}
