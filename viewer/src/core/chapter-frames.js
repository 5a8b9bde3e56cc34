// Chapters laid out outside the navigator (hidden frames that count screens, the continuous view's frames)
// must look as the navigator shows them: the same reader stylesheets at the same places in the cascade, the
// same settings on the root, no book scripts. This is the one place that builds such a chapter document.
import { parseChapter, addFramePolicy } from './text/index.js';

const XHTML_NS = 'http://www.w3.org/1999/xhtml';

const isStylesheet = (el) => el.localName === 'link' && (el.getAttribute('rel') || '').trim().toLowerCase() === 'stylesheet';
const isReaders = (el) => el.getAttribute('data-readium') === 'true';

/** Whether a chapter brings styles of its own (else the navigator gives it Readium's default styles). */
function hasOwnStyles(doc) {
  return !!doc.querySelector('link[rel="stylesheet"], style, [style]:not([style=""])');
}

/**
 * What the reader put into a navigator frame (`liveDoc`): its stylesheets in two groups, those before the
 * book's own styles and those after them, the style texts of the frame scripts, and the root's settings.
 * The cascade depends on that order, so a chapter laid out elsewhere gets them at the same places.
 */
export function readerStyles(liveDoc) {
  const before = [];
  const after = [];
  const styles = [];
  const head = liveDoc?.head || liveDoc?.documentElement;
  const children = head ? Array.from(head.children) : [];
  const bookStyles = children.some((el) => !isReaders(el) && (isStylesheet(el) || el.localName === 'style'));
  let seenBook = false;
  for (const el of children) {
    if (!isReaders(el)) {
      if (isStylesheet(el) || el.localName === 'style') seenBook = true;
      continue;
    }
    // The frame scripts' own style elements (scroll bars hidden, overflow) shape the layout too.
    if (el.localName === 'style') { styles.push(el.textContent); continue; }
    if (!isStylesheet(el) || !el.href) continue;
    const sheet = { href: el.href, id: el.id };
    const leading = bookStyles ? !seenBook : el.id === 'readium-css-before';
    (leading ? before : after).push(sheet);
  }
  return { before, after, styles, style: liveDoc?.documentElement?.getAttribute('style') || '' };
}

/**
 * A chapter's text parsed (XHTML, else HTML) and cleaned of what could run (book scripts never run in the
 * live frames either), with the key of its head: chapters with equal keys can share a loaded head (the
 * title aside).
 */
export function prepareChapter(text) {
  const { doc } = parseChapter(text);
  const root = doc.documentElement;
  const head = doc.getElementsByTagName('head')[0];
  const styled = hasOwnStyles(doc);
  const attrs = Array.from(root.attributes, (a) => (a.name === 'style' ? '' : `${a.name}=${a.value}`)).join(' ');
  // A chapter's title does not change how it is laid out; chapters of a book mostly differ in nothing else.
  const serializer = new XMLSerializer();
  const headParts = head ? Array.from(head.children, (el) => (el.localName === 'title' ? '' : serializer.serializeToString(el))) : [];
  const headKey = `${styled}\n${attrs}\n${headParts.join('\n')}`;
  return { doc, headKey, styled };
}

/**
 * The markup of a prepared chapter as the live frame lays it out: its base, the reader's stylesheets and
 * settings (`live`, from readerStyles), and `extra` style elements ({id, text}) at the end of its head.
 */
export function chapterMarkup({ doc, styled }, url, live, extra = []) {
  const root = doc.documentElement;
  const head = doc.getElementsByTagName('head')[0] || root;
  const add = (href, before) => {
    const link = doc.createElementNS(XHTML_NS, 'link');
    link.setAttribute('rel', 'stylesheet');
    link.setAttribute('href', href);
    head.insertBefore(link, before);
  };
  const first = head.firstChild;
  const base = doc.createElementNS(XHTML_NS, 'base');
  base.setAttribute('href', url);
  head.insertBefore(base, first);
  for (const sheet of live.before) add(sheet.href, first);
  for (const sheet of live.after) if (sheet.id !== 'readium-css-default' || !styled) add(sheet.href, null);
  for (const { id, text } of [...live.styles.map((text) => ({ text })), ...extra]) {
    const style = doc.createElementNS(XHTML_NS, 'style');
    if (id) style.setAttribute('id', id);
    style.textContent = text;
    head.appendChild(style);
  }
  if (live.style) root.setAttribute('style', live.style);
  else root.removeAttribute('style');
  addFramePolicy(doc);
  return new XMLSerializer().serializeToString(doc);
}

const LOAD_LIMIT_MS = 8000;
const IMAGE_LIMIT_MS = 2000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Loads `url` into a frame; resolves with its window once it shows that address (after 8 s: whatever it has). */
export function loadFrame(frame, url) {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      frame.removeEventListener('load', onLoad);
      clearTimeout(timer);
      resolve(frame.contentWindow ?? null);
    };
    const onLoad = () => {
      let here = '';
      try { here = frame.contentWindow?.location.href ?? ''; } catch { here = ''; }
      if (here === url) finish();
    };
    const timer = setTimeout(finish, LOAD_LIMIT_MS);
    frame.addEventListener('load', onLoad);
    frame.src = url;
  });
}

/** Waits for a frame's fonts, then its pictures (at most 2 s), then `settleMs` more. */
export async function waitForFrameAssets(win, settleMs = 50) {
  const doc = win?.document;
  if (!doc) return;
  try { await doc.fonts?.ready; } catch { /* counts as ready */ }
  const pending = Array.from(doc.images || []).filter((img) => !img.complete);
  if (pending.length) {
    await Promise.race([
      Promise.all(pending.map((img) => new Promise((r) => {
        img.addEventListener('load', r, { once: true });
        img.addEventListener('error', r, { once: true });
      }))),
      sleep(IMAGE_LIMIT_MS),
    ]);
  }
  if (settleMs > 0) await sleep(settleMs);
}

// Two drawn frames end the wait; a window that draws none (hidden) waits this long instead.
const FRAME_LIMIT_MS = 100;

const nextFrame = () => new Promise((r) => {
  const timer = setTimeout(r, FRAME_LIMIT_MS);
  requestAnimationFrame(() => { clearTimeout(timer); r(); });
});

/**
 * Waits until a frame's layout is done: laid out (which starts the loads of the fonts it uses), its fonts
 * loaded, its pictures loaded (at most 2 s), and two frames drawn since. The layout is a task of its own,
 * so a long chapter is not put in and laid out in one task that holds the page.
 */
export async function waitForLayout(win) {
  const doc = win?.document;
  if (!doc?.documentElement) return;
  await sleep(0);
  for (let i = 0; i < 5; i++) {
    void doc.documentElement.scrollWidth;
    if (doc.fonts?.status !== 'loading') break;
    try { await doc.fonts.ready; } catch { break; }
  }
  await waitForFrameAssets(win, 0);
  await nextFrame();
  await nextFrame();
}

/** A blob address of a chapter document (markup from chapterMarkup); revoke it once loaded. */
export const markupUrl = (markup) => URL.createObjectURL(new Blob([markup], { type: 'application/xhtml+xml' }));

/**
 * Shows a chapter in a reusable hidden frame. Chapters of a book mostly share their head; then only the
 * body is swapped into the loaded document, so stylesheets and fonts are not fetched and decoded again.
 */
export async function showInFrame(frame, text, url, live, extra = []) {
  const chapter = prepareChapter(text);
  const { doc, headKey } = chapter;
  const shown = frame.contentDocument;
  const base = shown?.querySelector('base');
  if (frame.__vvHeadKey === headKey && shown?.body && doc.body && base) {
    base.setAttribute('href', url);
    shown.documentElement.replaceChild(shown.importNode(doc.body, true), shown.body);
    return;
  }
  frame.__vvHeadKey = doc.body ? headKey : null;
  const blobUrl = markupUrl(chapterMarkup(chapter, url, live, extra));
  try {
    await loadFrame(frame, blobUrl);
  } finally {
    URL.revokeObjectURL(blobUrl);
  }
}
