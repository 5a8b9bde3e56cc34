// Bookmarks ("스크랩"): the toolbar button marks or unmarks the place on screen, the panel lists them by
// page. The list is read from storage every time it is needed, so nothing stale is kept between books.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on } from '../../core/events.js';
import { readingLocator } from '../../core/reading-place.js';
import { goToPlace } from '../../core/go-to.js';
import { locatorAt } from '../../core/locator.js';
import { safeSetItem } from '../../services/status.js';
import { savedFromLocator } from './saved.js';
import { parseScraps, bookmarkIndex, toggleBookmark, removeBookmarksAt, scrapLabel } from './scraps.js';

const scrapsKey = () => `scraps:${shownBook.bookId}`;

export const readScraps = () => (shownBook.bookId ? parseScraps(localStorage.getItem(scrapsKey())) : []);

function storeScraps(list) {
  if (shownBook.bookId) safeSetItem(scrapsKey(), JSON.stringify(list));
}

/** Index of the bookmark of the place on screen, or -1. */
export const isBookmarked = () => bookmarkIndex(readScraps(), savedFromLocator(readingLocator()));

export function updateBookmarkButton() {
  const marked = isBookmarked() >= 0;
  const btn = $('bookmark-btn');
  btn.classList.toggle('active', marked);
  btn.setAttribute('aria-pressed', marked ? 'true' : 'false');
}

function emptyItem(text) {
  const li = document.createElement('li');
  li.className = 'empty';
  li.textContent = text;
  return li;
}

/**
 * Wires the bookmark button and the bookmark panel (once, at start). `panels` opens the panel and makes
 * its delete buttons; `pages` names the page of each bookmark.
 */
export function startBookmarks({ panels, pages }) {
  function renderScraps() {
    const list = readScraps();
    const out = $('scrap-list');
    if (!list.length) { out.replaceChildren(emptyItem('저장된 스크랩 없음')); return; }
    const known = pages.pagesKnown();
    const total = pages.totalPages();
    out.replaceChildren(...list.map((place) => {
      const li = document.createElement('li');
      const text = document.createElement('span');
      text.className = 'scrap-text';
      text.textContent = scrapLabel(pages.pageOfPlace(place), total, known);
      const del = panels.trashButton();
      del.addEventListener('click', (ev) => {
        ev.stopPropagation();
        storeScraps(removeBookmarksAt(readScraps(), place.at));
        renderScraps();
        updateBookmarkButton();
      });
      li.append(text, del);
      li.addEventListener('click', () => goToPlace(locatorAt(place.href, place.progression, place.position)));
      return li;
    }));
  }

  function onBookmarkButton() {
    const loc = readingLocator();
    if (!loc) return;
    storeScraps(toggleBookmark(readScraps(), loc));
    renderScraps();
    updateBookmarkButton();
  }

  $('bookmark-btn').addEventListener('click', onBookmarkButton);
  $('scrap-btn').addEventListener('click', () => panels.togglePanel('scrap-panel', renderScraps));

  on('position-changed', updateBookmarkButton);
  on('pages-updated', () => {
    updateBookmarkButton();
    // Page numbers of an open list follow the counting.
    if (!$('scrap-panel').hidden) renderScraps();
  });
  on('book-clear', () => $('bookmark-btn')?.classList.remove('active'));
}
