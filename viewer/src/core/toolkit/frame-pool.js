// The frame pool's choice of frames to keep. On every move the published pool goes through the whole
// positions list and gathers the chapters to drop (those of positions more than five away) and to load
// (those of positions less than three away) into arrays it searches anew for every position, so its time
// grows with positions times chapters: a book of 60,000 chapters took half a minute to open and held the
// page all that while. The pool only ever drops chapters it holds, so here each move gives it a list
// cut to what can matter: the positions near the current one as they stand, and for each chapter the pool
// holds its first position farther away. It then gathers the same chapters in the same order. The pool is
// handed its whole list again as soon as the move has read it.
import { FramePoolManager } from '@readium/navigator';
import { method, field } from './members.js';

// The published pool's distances: positions farther than DROP are dropped, nearer than LOAD are loaded.
const DROP = 5;
const LOAD = 3;

export const members = [
  method('FramePoolManager', 'update', FramePoolManager),
  field('FramePoolManager', 'positions', FramePoolManager),
  field('FramePoolManager', 'pool', FramePoolManager),
  field('FramePoolManager', 'inprogress', FramePoolManager),
];

/**
 * The list the pool reads for a move to index `r` of `positions`, and the index of the current position
 * in it; `held` are the chapters the pool holds. Stand-ins (position -1) keep the other chapters beyond
 * the pool's reach and take the href of their neighbour inside, so they add no chapter of their own.
 */
export function nearPositions(positions, r, held) {
  const from = Math.max(0, r - DROP);
  const to = Math.min(positions.length - 1, r + DROP);
  const before = [];
  const after = [];
  const seen = new Set();
  for (let j = 0; j < positions.length; j++) {
    if (j === from) { j = to; continue; }
    const href = positions[j].href;
    if (!held.has(href) || seen.has(href)) continue;
    seen.add(href);
    (j < from ? before : after).push(positions[j]);
  }
  const standIn = (href) => ({ href, locations: { position: -1 } });
  const padBefore = DROP - (r - from);
  const padAfter = DROP - (to - r);
  const list = [
    ...before,
    ...Array.from({ length: padBefore }, () => standIn(positions[from].href)),
    ...positions.slice(from, to + 1),
    ...Array.from({ length: padAfter }, () => standIn(positions[to].href)),
    ...after,
  ];
  return { list, index: before.length + padBefore + (r - from) };
}

export function install() {
  const update = FramePoolManager.prototype.update;
  FramePoolManager.prototype.update = async function (pub, locator, ...rest) {
    const all = this.positions;
    const r = Array.isArray(all) ? all.findIndex((l) => l.locations.position === locator?.locations?.position) : -1;
    if (r < 0 || !(this.pool instanceof Map) || !(this.inprogress instanceof Map)) return update.call(this, pub, locator, ...rest);
    // Like the published pool, a move to a chapter still loading waits for that load before it reads the
    // list; here also for any load of it begun meanwhile, so the pool reads the cut list at once.
    while (this.inprogress.has(all[r].href)) await this.inprogress.get(all[r].href);
    this.positions = nearPositions(all, r, this.pool).list;
    try {
      return update.call(this, pub, locator, ...rest);
    } finally {
      this.positions = all;
    }
  };
}
