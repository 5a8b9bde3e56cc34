// Bookmarks ("스크랩"): the toolbar button marks or unmarks the place on screen, the panel lists them by
// page. The list is read from storage every time it is needed, so nothing stale is kept between books.
import { reader, $ } from '../../core/book.js';
import { on } from '../../core/events.js';
import { readingLocator } from '../layout/index.js';
import { goTo } from '../turning/index.js';
import { togglePanel, trashButton } from '../panels/index.js';
import { pagesKnown, pageOfPlace, totalPages, locatorAt, goToPlace } from '../pages/index.js';
import { safeSetItem } from '../../services/status.js';
import { savedFromLocator } from './saved.js';
import { parseScraps, bookmarkIndex, toggleBookmark, removeBookmarksAt, scrapLabel } from './scraps.js';

const scrapsKey = () => `scraps:${reader.bookId}`;

export const readScraps = () => (reader.bookId ? parseScraps(localStorage.getItem(scrapsKey())) : []);

function storeScraps(list) {
  if (reader.bookId) safeSetItem(scrapsKey(), JSON.stringify(list));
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

export function renderScraps() {
  const list = readScraps();
  const out = $('scrap-list');
  if (!list.length) { out.replaceChildren(emptyItem('저장된 스크랩 없음')); return; }
  const known = pagesKnown();
  const total = totalPages();
  out.replaceChildren(...list.map((place) => {
    const li = document.createElement('li');
    const text = document.createElement('span');
    text.className = 'scrap-text';
    text.textContent = scrapLabel(pageOfPlace(place), total, known);
    const del = trashButton();
    del.addEventListener('click', (ev) => {
      ev.stopPropagation();
      storeScraps(removeBookmarksAt(readScraps(), place.at));
      renderScraps();
      updateBookmarkButton();
    });
    li.append(text, del);
    li.addEventListener('click', () => goToPlace(locatorAt(place.href, place.progression, place.position), goTo));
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

export function initBookmarks() {
  $('bookmark-btn').addEventListener('click', onBookmarkButton);
  $('scrap-btn').addEventListener('click', () => togglePanel('scrap-panel', renderScraps));
}

on('position-changed', updateBookmarkButton);
on('pages-updated', () => {
  updateBookmarkButton();
  // Page numbers of an open list follow the counting.
  if (!$('scrap-panel').hidden) renderScraps();
});
on('book-clear', () => $('bookmark-btn')?.classList.remove('active'));
