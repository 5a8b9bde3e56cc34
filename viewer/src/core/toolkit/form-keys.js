// Keys typed into form fields. The navigator's keyboard peripherals catch the page-turning keys
// wherever the focus is, and a combination marked `suppressOnInteractiveElement` is still matched while
// the focus is in an input (the toolkit does not look at the flag): typing in the search box or the page
// box turned pages. Here such combinations are left alone while the focus is in a form field.
import { EpubNavigator } from '@readium/navigator';
import { method, field } from './members.js';

export const members = [
  field('EpubNavigator', '_keyboardPeripheralsManager', EpubNavigator),
  field('KeyboardPeripherals', 'keyManager'),
  method('KeyManager', 'match'),
];

function isInteractiveTarget(target) {
  if (!target || typeof target !== 'object') return false;
  const tag = String(target.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable === true;
}

/** Patches the key manager of a navigator's keyboard peripherals (once: its class is shared). */
export function patchNavigatorKeys(nav) {
  const manager = nav._keyboardPeripheralsManager?.keyManager;
  if (!manager) return;
  const proto = Object.getPrototypeOf(manager);
  if (!proto || typeof proto.match !== 'function') {
    throw new Error('navigator patch: keyboard manager has no match()');
  }
  if (proto.match.__vvPatched) return;
  const original = proto.match;
  const match = function (event, combos) {
    const usable = isInteractiveTarget(event && event.target)
      ? combos.filter((c) => !c.suppressOnInteractiveElement)
      : combos;
    return usable.length > 0 && original.call(this, event, usable);
  };
  match.__vvPatched = true;
  proto.match = match;
}
