// Decorations drawn as custom highlights. For every decoration added to a group the navigator writes the
// group's style element again, mostly with the text it already holds: each write makes the browser work
// out the style of the whole chapter anew (80 to 160 ms in a long chapter, and the navigator reads the
// computed background right after, so the work is done at once), and the 50 marks of a search held the
// page for seconds. A group's style element now takes a write only when its text changes (another tint,
// another background colour).
//
// The groups are made inside the frame's decorator module on its first decoration; the class is adapted
// through the first group made in any frame (a frame's load puts a watch on its decorator's groups).
import { FrameManager } from '@readium/navigator';
import { method, field } from './members.js';

const MODULE = 'decorator';

export const members = [
  method('FrameManager', 'load', FrameManager),
  field('FrameManager', 'loader', FrameManager),
  field('Loader', 'loadedModules'),
  field('Decorator', 'groups'),
  field('DecorationGroup', 'wnd'),
  field('DecorationGroup', 'id'),
  method('DecorationGroup', 'experimentalLayout'),
];

let adapted = false;

/** Makes writes of the same text to a group's style element do nothing (once per element). */
function guardStyle(wnd, style) {
  if (!style || style.vvGuarded) return;
  const inner = Object.getOwnPropertyDescriptor(wnd.Element.prototype, 'innerHTML');
  if (!inner?.set) return;
  Object.defineProperty(style, 'innerHTML', {
    configurable: true,
    get() { return inner.get.call(this); },
    set(value) { if (String(value) !== this.textContent) inner.set.call(this, value); },
  });
  style.vvGuarded = true;
}

/** Adapts the class of a decoration group (once). */
function adaptGroupClass(group) {
  const proto = Object.getPrototypeOf(group);
  if (adapted || typeof proto?.experimentalLayout !== 'function') return;
  adapted = true;
  const layout = proto.experimentalLayout;
  proto.experimentalLayout = function (item) {
    guardStyle(this.wnd, this.wnd.document.getElementById(`${this.id}-style`));
    const result = layout.call(this, item);
    guardStyle(this.wnd, this.wnd.document.getElementById(`${this.id}-style`));
    return result;
  };
}

/** Watches the groups of the decorator in a frame's loader: the first group made adapts the class. */
export function watchDecorator(loader) {
  if (adapted) return;
  const decorator = (loader?.loadedModules ?? []).find((m) => m?.constructor?.moduleName === MODULE);
  const groups = decorator?.groups;
  if (!(groups instanceof Map) || groups.vvWatched) return;
  for (const group of groups.values()) adaptGroupClass(group);
  const set = groups.set;
  groups.set = function (key, group) {
    adaptGroupClass(group);
    return set.call(this, key, group);
  };
  groups.vvWatched = true;
}

export function install() {
  const frameLoad = FrameManager.prototype.load;
  FrameManager.prototype.load = async function (...args) {
    const wnd = await frameLoad.apply(this, args);
    watchDecorator(this.loader);
    return wnd;
  };
}
