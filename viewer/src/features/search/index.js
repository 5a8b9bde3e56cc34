// Search from the toolbar's search box: the whole book (or the PDF viewer's own search), a list of up to
// 100 hits in the search panel, and the hits marked in the book's frames. A newer search, or the opening
// of another book, makes an older one drop its results.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on, emit, bookSignal } from '../../core/events.js';
import { hasNavigator } from '../../core/navigator.js';
import { goTo } from '../../core/go-to.js';
import { readChapter } from '../../core/text/index.js';
import { setStatus, clearStatus, failureMessage } from '../../services/status.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { yieldToPage } from '../../core/pace.js';
import { searchBook } from './book.js';
import { splitSnippet } from './hits.js';
import { showSearchDecorations, clearSearchDecorations, chapterOnScreen } from './decorate.js';

// `running` stops the reads of the search under way when a newer one starts or the box is cleared;
// `reading` counts the book searches still reading chapters (an older one may still be ending).
const state = { query: '', generation: 0, running: null, reading: 0 };

/** The query whose hits are marked ("" when no search is active). */
export const activeSearchQuery = () => state.query;

// Frames paint the hits of the active query with the highlights (every navigator frame, and the
// continuous view's, which have no navigator decorations).
function setQuery(query) {
  state.query = query;
  emit('search-changed', { query });
}

/** Goes to the entry of the positions list numbered `position` (rounded, limited to the list). */
export function goToPosition(position) {
  const list = shownBook.positions;
  if (!list.length) return;
  const n = Math.min(list.length, Math.max(1, Math.round(Number(position) || 1)));
  goTo(list[n - 1]);
}

function emptyItem(text) {
  const li = document.createElement('li');
  li.className = 'empty';
  li.textContent = text;
  return li;
}

/** Fills the search panel with results {where, snippet, go} and shows it; the query is marked in each snippet. */
export function renderSearchResults(results, query, closePanels) {
  const list = $('search-list');
  closePanels('search-panel');
  $('search-panel').hidden = false;
  if (!results.length) { list.replaceChildren(emptyItem('결과 없음')); return; }
  list.replaceChildren(...results.map((r) => {
    const li = document.createElement('li');
    const where = document.createElement('span');
    where.className = 'where';
    where.textContent = r.where;
    const snippet = document.createElement('span');
    snippet.className = 'snippet';
    const { before, match, after } = splitSnippet(r.snippet, query.toLowerCase());
    if (match) {
      const mark = document.createElement('mark');
      mark.textContent = match;
      snippet.append(before, mark, after);
    } else {
      snippet.textContent = r.snippet;
    }
    li.append(where, snippet);
    li.addEventListener('click', () => r.go());
    return li;
  }));
}

/** Marks the hits of the chapter on screen through the navigator's decorations. */
export async function decorateSearchHits(query, signal = bookSignal()) {
  const q = String(query ?? '').trim();
  if (!hasNavigator() || !shownBook.publication || !q || shownBook.continuous) return;
  const href = chapterOnScreen();
  if (!href || !shownBook.publication.readingOrder.findWithHref(href)) return;
  await showSearchDecorations(href, q, () => !signal.aborted && state.query === q);
}

/** Ends the active search: no query, no marks. */
export function clearSearch() {
  setQuery('');
  clearSearchDecorations();
  emit('search-marks-changed', { navigator: true });
}

async function searchResults(text, isCurrent, stop) {
  const viewer = shownBook.viewer;
  if (typeof viewer?.search === 'function') {
    const hits = await viewer.search(text);
    return hits.map((h) => ({ where: `${h.page}쪽`, snippet: h.snippet, go: () => viewer.hooks?.goto(h.page) }));
  }
  const signal = AbortSignal.any([bookSignal(), stop]);
  // The reader waits on a search, so counting pages, which reads and lays out chapters too, waits for it.
  if (state.reading++ === 0) emit('book-search', { reading: true });
  let hits;
  try {
    hits = await searchBook(text, {
      readingOrder: shownBook.publication?.readingOrder?.items ?? [],
      positions: shownBook.positions,
      read: readChapter,
      current: isCurrent,
      signal,
    });
  } finally {
    if (--state.reading === 0) emit('book-search', { reading: false });
  }
  return hits.map((h) => ({ where: `위치 ${h.position}`, snippet: h.snippet, go: () => goToPosition(h.position) }));
}

/** Searches for the text of the search box; `closePanels` makes room for the results panel. */
export async function runSearch(closePanels) {
  const mine = endRunningSearch();
  const stop = new AbortController();
  state.running = stop;
  const isCurrent = () => mine === state.generation;
  const text = $('search-input').value;
  const query = text.trim();
  setQuery(query);
  setStatus('로딩중');
  try {
    const results = await searchResults(text, isCurrent, stop.signal);
    if (!isCurrent()) return;
    trackEvent('search', { resultCount: results.length, queryLen: query.length });
    renderSearchResults(results, query, closePanels);
    if (typeof shownBook.viewer?.search !== 'function') {
      // The list paints first; then the marks, a few at a time.
      await yieldToPage();
      if (!isCurrent()) return;
      await decorateSearchHits(query);
      if (!isCurrent()) return;
      // The continuous view marks its frames again; the navigator's frames only while they show.
      emit('search-marks-changed', { navigator: !shownBook.continuous });
    }
    setStatus('완료');
  } catch (e) {
    if (isCurrent()) setStatus(`error: ${failureMessage(e)}`);
  } finally {
    if (state.running === stop) state.running = null;
  }
}

/** Makes any search under way drop what it finds and stop reading; the new generation. */
function endRunningSearch() {
  state.running?.abort();
  state.running = null;
  return ++state.generation;
}

// The box emptied (by hand, or by Escape in it) while a search runs: that search ends with its marks.
function onSearchBoxInput() {
  if ($('search-input').value.trim() || !state.running) return;
  endRunningSearch();
  clearSearch();
  clearStatus('로딩중');
}

/** Wires the search box and panel (once, at start); `panels` closes panels and the "more" menu. */
export function startSearch({ panels }) {
  $('search-btn').addEventListener('click', () => runSearch(panels.closePanels));
  $('search-input').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    panels.setMoreOpen(false);
    runSearch(panels.closePanels);
  });
  $('search-input').addEventListener('input', onSearchBoxInput);
  $('search-close').addEventListener('click', () => {
    $('search-panel').hidden = true;
    clearSearch();
  });

  // Opening another book ends any search: its results go and an older run drops what it finds.
  on('book-clear', () => {
    endRunningSearch();
    if (state.query) setQuery('');
    $('search-panel').hidden = true;
    $('search-list').replaceChildren();
  });
}
