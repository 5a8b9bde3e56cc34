// The table of contents panel: the publication's toc, or the list a viewer offers (a PDF's outline).
// Entry titles come from the book and go on the page as text only.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on } from '../../core/events.js';
import { chapterHrefs } from '../../core/chapters.js';
import { sameChapter, frameHref } from '../../core/text/index.js';
import { readingLocator } from '../../core/reading-place.js';
import { visibleFrame, navigatorSettings } from '../../core/navigator.js';
import { goTo } from '../../core/go-to.js';
import { locatorAt } from '../../core/locator.js';
import { Link } from '@readium/shared';
import { tocFromManifest, flattenToc, currentTocIndex, chapterIndexer } from './toc-entries.js';

let publicationToc = [];

const viewerToc = () => (Array.isArray(shownBook.viewer?.toc) ? shownBook.viewer.toc : null);

/** Whether an entry's fragment target lies at or before the screen in the frame that shows its chapter. */
function targetStartsBefore(entry) {
  const fragment = String(entry.href).split('#')[1];
  if (!fragment) return true;
  const frame = visibleFrame();
  const win = frame?.contentWindow;
  let el = null;
  try {
    if (!win || !sameChapter(frameHref(win) ?? '', entry.href)) return true;
    el = win.document.getElementById(decodeURIComponent(fragment));
  } catch { return true; }
  if (!el) return true;
  const r = el.getBoundingClientRect();
  if (navigatorSettings()?.scroll && !shownBook.vertical) return r.top < win.innerHeight;
  const backwards = shownBook.vertical ? win.getComputedStyle(el).writingMode !== 'vertical-lr' : shownBook.direction === 'rtl';
  return backwards ? r.right > 0 : r.left < win.innerWidth;
}

/** The flattened list in use and the index of the entry the reader is in. */
function currentEntry(entries, fromViewer) {
  const flat = flattenToc(entries);
  if (fromViewer) {
    const page = Number(shownBook.viewer?.currentPage?.() ?? $('page-input').value);
    return { flat, index: currentTocIndex(flat, page, (e) => Number(e.page)) };
  }
  const here = readingLocator();
  const chapterOf = chapterIndexer(chapterHrefs());
  const chapter = here ? chapterOf(here.href) : -1;
  if (chapter < 0) return { flat, index: -1 };
  const precise = !shownBook.continuous;
  return {
    flat,
    index: currentTocIndex(flat, chapter, (e) => chapterOf(e.href), precise ? targetStartsBefore : undefined),
  };
}

/** An entry's locator; without a fragment the chapter's start is asked for, so a jump within it moves too. */
function entryLocator(link) {
  const loc = link.locator;
  return loc.locations.fragments.length ? loc : locatorAt(loc.href, 0);
}

/** Hides the panel; the focus goes back to the button that opened it. */
function closeToc() {
  $('toc-panel').hidden = true;
  $('toc-btn').focus({ preventScroll: true });
}

function goToEntry(entry, fromViewer) {
  if (fromViewer) shownBook.viewer?.hooks?.goto(Number(entry.page));
  else if (entry.href) goTo(entryLocator(entry.link));
  closeToc();
}

/** The panel takes the focus when it opens: the entry the reader is in, else the first, else its close button. */
function focusToc() {
  const list = $('toc-list');
  (list.querySelector('li.current > .toc-title') ?? list.querySelector('.toc-title') ?? $('toc-close')).focus({ preventScroll: true });
}

function entryItem(entry, fromViewer, marks) {
  const li = document.createElement('li');
  // A heading that links nowhere stands over its children as plain text.
  const title = document.createElement(entry.heading ? 'span' : 'button');
  if (entry.heading) title.className = 'toc-heading';
  else {
    title.type = 'button';
    title.className = 'toc-title';
  }
  title.textContent = entry.title;
  li.appendChild(title);
  if (marks.get(entry)) {
    li.classList.add('current');
    title.setAttribute('aria-current', 'true');
  }
  li.addEventListener('click', (ev) => {
    ev.stopPropagation();
    if (!entry.heading) goToEntry(entry, fromViewer);
  });
  if (entry.children?.length) {
    const ul = document.createElement('ul');
    ul.append(...entry.children.map((c) => entryItem(c, fromViewer, marks)));
    li.appendChild(ul);
  }
  return li;
}

export function renderToc() {
  const list = $('toc-list');
  const fromViewer = viewerToc() !== null;
  const entries = fromViewer ? viewerToc() : publicationToc;
  if (!entries.length) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = '목차 없음';
    list.replaceChildren(li);
    return;
  }
  const { flat, index } = currentEntry(entries, fromViewer);
  const marks = new Map(index >= 0 ? [[flat[index].entry, true]] : []);
  list.replaceChildren(...entries.map((e) => entryItem(e, fromViewer, marks)));
  list.querySelector('li.current')?.scrollIntoView({ block: 'nearest' });
}

/** Wires the contents button and follows the shown book (once, at start). */
export function startToc({ panels }) {
  $('toc-btn').addEventListener('click', () => panels.togglePanel('toc-panel', () => { renderToc(); focusToc(); }));
  $('toc-close').addEventListener('click', closeToc);

  on('book-clear', () => { publicationToc = []; });
  // The manifest's own toc: the toolkit's drops every entry without an href, and with it all below it.
  on('book-loaded', ({ manifest }) => { publicationToc = tocFromManifest(manifest?.toc, (item) => Link.deserialize(item)); });
  // A viewer's outline arrives after the viewer is shown: an open panel shows it at once.
  on('viewer-toc', () => { if (!$('toc-panel').hidden) renderToc(); });
}
