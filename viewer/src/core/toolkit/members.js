// The toolkit members our patches and the navigator adapter touch, declared where they are touched, and
// the checks that they are still there. Private members are not part of the toolkit's promise: a new
// version may rename one, and the patch that leans on it would quietly stop working. So every patch
// module lists what it touches (owner, name, kind), and
// - at start-up, methods and getters of the classes the toolkit exports are looked up on their
//   prototypes (`prototypeProblems`);
// - on a live navigator, every declared member is looked up on real instances, fields included
//   (`instanceProblems` over `toolkitInstances`): the end-to-end tests run it on reflowable and
//   fixed-layout books, and the reader runs it after each navigator has loaded.
import {
  EpubNavigator, FramePoolManager, FXLFramePoolManager, FrameManager, FXLFrameManager,
} from '@readium/navigator';

/**
 * A member: `owner` names the object it lives on (a toolkit class, or an object of the toolkit that no
 * export names, such as the column snapper), `cls` is the exported class when there is one, `kind` is
 * "method", "getter" or "field". `late`: a field the object gets only later in its life (the pool's
 * resize timer, after a first resize), looked for only when asked.
 */
const member = (kind) => (owner, name, ...rest) => {
  // A class passed as undefined (an export gone from the toolkit) is reported; none given means none.
  const cls = rest.length ? rest[0] : null;
  const { late = false } = rest[1] ?? {};
  return { owner, name, kind, cls, late };
};
export const method = member('method');
export const getter = member('getter');
export const field = member('field');

export const label = (m) => `${m.owner}.${m.name} (${m.kind})`;

/** The property descriptor of `name` on `obj` or along its prototype chain. */
function lookUp(obj, name) {
  for (let o = obj; o; o = Object.getPrototypeOf(o)) {
    const d = Object.getOwnPropertyDescriptor(o, name);
    if (d) return d;
  }
  return null;
}

/**
 * Whether `obj` has the member with its kind: a method or a getter on it or its prototypes, a field as a
 * value of its own (fields are set by the constructor or later, never on a prototype).
 */
export function hasMember(obj, m) {
  if (m.kind === 'field') {
    const own = Object.getOwnPropertyDescriptor(obj, m.name);
    return !!own && 'value' in own;
  }
  const d = lookUp(obj, m.name);
  if (!d) return false;
  if (m.kind === 'method') return typeof d.value === 'function';
  return typeof d.get === 'function';
}

/** Methods and getters of exported classes that are missing from their prototypes, as labels. */
export function prototypeProblems(members) {
  return members
    .filter((m) => m.kind !== 'field' && m.cls !== null)
    .filter((m) => typeof m.cls !== 'function' || !hasMember(m.cls.prototype, m))
    .map(label);
}

// The members this walk reads to reach the instances (each is declared by the module that uses it too).
export const WALK_MEMBERS = [
  getter('EpubNavigator', 'pool', EpubNavigator),
  getter('EpubNavigator', '_cframes', EpubNavigator),
  field('EpubNavigator', '_keyboardPeripheralsManager', EpubNavigator),
  field('EpubNavigator', '_injector', EpubNavigator),
  field('EpubNavigator', '_css', EpubNavigator),
  field('KeyboardPeripherals', 'keyManager'),
  field('ReadiumCSS', 'rsProperties'),
  field('FramePoolManager', 'pool', FramePoolManager),
  field('FXLFramePoolManager', 'pool', FXLFramePoolManager),
  field('FXLFramePoolManager', 'spreader', FXLFramePoolManager),
  field('FrameManager', 'loader', FrameManager),
  getter('FrameManager', 'msg', FrameManager),
  getter('FXLFrameManager', 'msg', FXLFrameManager),
  field('Loader', 'loadedModules'),
  field('ColumnSnapper', 'comms'),
];

const COLUMN_SNAPPER = 'column_snapper';
const DECORATOR = 'decorator';

/**
 * The toolkit's objects behind a navigator, by owner name: the navigator, its pool and frames, their
 * loaders and modules (the column snapper, the decorator and its groups), the injector, the CSS and the
 * key manager. Nothing missing makes it throw; an owner without an instance is simply absent.
 */
export function toolkitInstances(nav) {
  const found = new Map();
  const add = (owner, obj) => {
    if (obj === null || obj === undefined || typeof obj !== 'object') return;
    if (!found.has(owner)) found.set(owner, new Set());
    found.get(owner).add(obj);
  };
  const read = (fn) => { try { return fn(); } catch { return undefined; } };
  add('EpubNavigator', nav);
  const keys = read(() => nav._keyboardPeripheralsManager);
  add('KeyboardPeripherals', keys);
  add('KeyManager', read(() => keys.keyManager));
  add('Injector', read(() => nav._injector));
  const css = read(() => nav._css);
  add('ReadiumCSS', css);
  add('RSProperties', read(() => css.rsProperties));
  const pool = read(() => nav.pool);
  if (pool instanceof FXLFramePoolManager) {
    add('FXLFramePoolManager', pool);
    add('FXLSpreader', read(() => pool.spreader));
  } else {
    add('FramePoolManager', pool);
  }
  const frames = [...(read(() => [...pool.pool.values()]) ?? []), ...(read(() => [...nav._cframes]) ?? [])];
  for (const frame of frames) {
    add(frame instanceof FXLFrameManager ? 'FXLFrameManager' : 'FrameManager', frame);
    add('FrameComms', read(() => frame.msg));
    const loader = read(() => frame.loader);
    add('Loader', loader);
    for (const module of read(() => loader.loadedModules) ?? []) {
      const name = read(() => module.constructor.moduleName);
      if (name === DECORATOR) {
        add('Decorator', module);
        for (const group of read(() => [...module.groups.values()]) ?? []) add('DecorationGroup', group);
      }
      if (name !== COLUMN_SNAPPER) continue;
      add('ColumnSnapper', module);
      add('SnapperComms', read(() => module.comms));
    }
  }
  return new Map([...found].map(([owner, set]) => [owner, [...set]]));
}

/**
 * Declared members that no instance of their owner has (as labels), the owners of which no instance was
 * there to look at, and how many members were checked per owner. One instance with the member is
 * enough: a frame not loaded yet has no loader, but a renamed member is missing from all of them.
 */
export function instanceProblems(members, instances, { late = true } = {}) {
  const missing = [];
  const unseen = new Set();
  const checked = {};
  for (const m of members) {
    if (m.late && !late) continue;
    const objects = instances.get(m.owner) ?? [];
    if (!objects.length) { unseen.add(m.owner); continue; }
    if (!objects.some((obj) => hasMember(obj, m))) missing.push(label(m));
    checked[m.owner] = (checked[m.owner] ?? 0) + 1;
  }
  return { missing: [...new Set(missing)], unseen: [...unseen], checked };
}
