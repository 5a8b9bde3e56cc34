// Scripts in the navigator's chapter frames. The published navigator builds each chapter's frame as a
// document of the page's own origin (a blob: address made in the page), shown in a frame that may run
// scripts and reach the page, and it puts the book's document there as the book wrote it: a chapter's own
// scripts, handlers and base element went with it, and the frame's policies admitted any blob: address,
// the chapter's own included. Here, before the navigator adds its own scripts to a chapter's document,
// the document is cleaned (sanitize.js); then the scripts the navigator added carry the page's script
// nonce, and the document gets a script policy of its own that admits only scripts with that nonce, so
// nothing the book names can run there.
import { Injector } from '@readium/navigator';
import { method } from './members.js';
import { sanitizeChapter, addFramePolicy, frameScriptNonce } from '../text/sanitize.js';

export const members = [
  method('Injector', 'injectForDocument', Injector),
];

export function install() {
  const inject = Injector.prototype.injectForDocument;
  Injector.prototype.injectForDocument = async function (doc, link) {
    sanitizeChapter(doc);
    await inject.call(this, doc, link);
    // Every script in the document now is one the navigator added.
    const nonce = frameScriptNonce();
    for (const script of Array.from(doc.getElementsByTagName('script'))) script.setAttribute('nonce', nonce);
    addFramePolicy(doc, nonce);
  };
}
