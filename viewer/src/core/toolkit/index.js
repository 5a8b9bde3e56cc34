// Where the reader needs the Readium navigator to behave differently from the published one, it is
// changed here and only here, one module per change, each saying which toolkit behaviour it changes and
// why and listing every toolkit member it touches:
//   tolerant-html.js        empty and malformed chapters still show (the publication's fetcher)
//   spread-shift.js         the user's choice of which fixed-layout page stands alone first
//   css-sets.js             the Readium CSS set by language and direction; right to left by default in
//                           a right-to-left book
//   vertical-pagination.js  no column pagination in vertically written books
//   form-keys.js            page keys left alone while the focus is in a form field
//   column-snapper.js       right-to-left chapters turn, jump and report their place; snapping and the
//                           bounce no longer undo a turn made meanwhile
//   teardown.js             a destroyed navigator stops all its work, also one destroyed while loading
//   frame-hide.js           a frame hidden twice at once hides once for both
//   frame-scripts.js        no script of a book runs in a chapter frame; only the navigator's own do
//   frame-pool.js           a move's choice of frames to keep and load no longer grows with positions
//                           times chapters
//   media-types.js          the named media types are parsed once, not on every read
//   frame-size.js           a fixed-layout frame whose next document has no body yet is not laid out
//                           until shown
//   decoration-style.js     a decoration of the tint its group already shows no longer restyles the
//                           whole chapter
// `checkNavigatorPatches` runs at start-up: it throws when a method or getter a patch needs has gone
// from the toolkit's classes, then installs the patches. `checkToolkitMembers` looks every declared
// member up on the live instances behind a navigator, private fields included.
import { EpubNavigator, FrameManager, FXLFrameManager, FrameComms } from '@readium/navigator';
import {
  prototypeProblems, instanceProblems, toolkitInstances, WALK_MEMBERS, method, getter,
} from './members.js';
import * as tolerantHtml from './tolerant-html.js';
import * as spreadShift from './spread-shift.js';
import * as cssSets from './css-sets.js';
import * as verticalPagination from './vertical-pagination.js';
import * as formKeys from './form-keys.js';
import * as columnSnapper from './column-snapper.js';
import * as teardown from './teardown.js';
import * as frameHide from './frame-hide.js';
import * as frameScripts from './frame-scripts.js';
import * as framePool from './frame-pool.js';
import * as mediaTypes from './media-types.js';
import * as frameSize from './frame-size.js';
import * as decorationStyle from './decoration-style.js';

// What the navigator adapter (core/navigator.js) calls on the navigator and its frames.
const ADAPTER_MEMBERS = [
  method('EpubNavigator', 'load', EpubNavigator),
  method('EpubNavigator', 'go', EpubNavigator),
  method('EpubNavigator', 'goForward', EpubNavigator),
  method('EpubNavigator', 'goBackward', EpubNavigator),
  method('EpubNavigator', 'submitPreferences', EpubNavigator),
  getter('EpubNavigator', 'settings', EpubNavigator),
  getter('EpubNavigator', 'currentLocator', EpubNavigator),
  getter('FrameManager', 'iframe', FrameManager),
  getter('FXLFrameManager', 'iframe', FXLFrameManager),
  method('FrameComms', 'send', FrameComms),
];

const PATCHES = [
  framePool, mediaTypes, tolerantHtml, spreadShift, cssSets, verticalPagination, formKeys, columnSnapper, teardown,
  frameHide, frameScripts, frameSize, decorationStyle,
];

/** Every toolkit member the reader touches (duplicates removed). */
export const TOOLKIT_MEMBERS = [...new Map(
  [...ADAPTER_MEMBERS, ...WALK_MEMBERS, ...PATCHES.flatMap((p) => p.members)].map((m) => [`${m.owner}.${m.name}`, m]),
).values()];

let installed = false;

export function checkNavigatorPatches() {
  const missing = [...prototypeProblems(TOOLKIT_MEMBERS), ...mediaTypes.namedTypeProblems()];
  if (missing.length) throw new Error(`navigator patch: missing ${missing.join(', ')}`);
  if (installed) return;
  installed = true;
  for (const patch of PATCHES) patch.install?.();
}

/** Builds a navigator with the patches in force; the key patch needs the instance's own manager. */
export function createNavigator(host, publication, listeners, positions, configuration) {
  checkNavigatorPatches();
  const nav = new EpubNavigator(host, publication, listeners, positions, undefined, configuration);
  formKeys.patchNavigatorKeys(nav);
  return nav;
}

/**
 * The declared members missing from the instances behind `nav` ({missing, unseen, checked}); `late`
 * false leaves out the fields an object gets only later in its life.
 */
export const checkToolkitMembers = (nav, options) => instanceProblems(TOOLKIT_MEMBERS, toolkitInstances(nav), options);

export { tolerantFetcher, tolerantHtml, EMPTY_XHTML } from './tolerant-html.js';
export { setSpreadShiftOverride } from './spread-shift.js';
export { setCssSetOverride, cssSetFor } from './css-sets.js';
export { setVerticalPagination } from './vertical-pagination.js';
