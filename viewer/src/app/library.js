// The library screen: the books of the library folder as cover cards, with search, two sort orders,
// opening and removing.
import { libraryList, libraryRemove, askConfirm } from '../services/commands.js';
import { isTrustedInput } from '../services/trusted.js';
import { setStatus, failureText, failureMessage, safeSetItem } from '../services/status.js';
import { trackEvent } from '../services/usage-events/index.js';

const SORT_KEY = 'library:sort';
const collator = new Intl.Collator('ko');
const plainCollator = new Intl.Collator();

const state = { openBook: null, readsSlotBook: () => true, entries: [], order: 'recent', generation: 0 };

export function normalizeForSearch(text) {
  return String(text ?? '').normalize('NFC').toLocaleLowerCase('ko');
}

export function sortLibrary(entries, order) {
  const list = entries.slice();
  const byTitle = (a, b) => collator.compare(a.title ?? '', b.title ?? '');
  if (order === 'title') {
    list.sort((a, b) => byTitle(a, b) || plainCollator.compare(a.file ?? '', b.file ?? ''));
  } else {
    list.sort((a, b) => (b.openedAt ?? 0) - (a.openedAt ?? 0) || byTitle(a, b));
  }
  return list;
}

export function filterLibrary(entries, query) {
  const q = normalizeForSearch(String(query ?? '').trim());
  if (!q) return entries.slice();
  return entries.filter((e) => normalizeForSearch(e.title).includes(q)
    || (e.author !== null && e.author !== undefined && normalizeForSearch(e.author).includes(q)));
}

export function formatSize(bytes) {
  const MiB = 1048576;
  if (bytes < MiB) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  const n = bytes / MiB;
  return n < 100 ? `${n.toFixed(1)} MB` : `${Math.round(n)} MB`;
}

export function coverPlaceholder(title) {
  const ph = document.createElement('div');
  ph.className = 'lib-ph';
  ph.textContent = title ?? '';
  return ph;
}

function trashIcon() {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'icon');
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', '#icon-trash');
  svg.appendChild(use);
  return svg;
}

export function libraryCard(entry) {
  const title = entry.title ?? '';
  const card = document.createElement('div');
  card.className = 'lib-card';
  card.setAttribute('role', 'listitem');
  card.dataset.file = entry.file;
  if (entry.current) card.classList.add('lib-card--current');
  if (!entry.readable) card.classList.add('lib-card--dead');

  if (entry.current) {
    const badge = document.createElement('span');
    badge.className = 'lib-badge';
    badge.textContent = '읽는 중';
    card.appendChild(badge);
  }

  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'lib-open';
  open.setAttribute('aria-label', `${title} 열기`);
  if (entry.cover) {
    const img = document.createElement('img');
    img.className = 'lib-cover';
    img.alt = '';
    img.loading = 'lazy';
    img.addEventListener('error', () => img.replaceWith(coverPlaceholder(title)), { once: true });
    img.src = entry.cover;
    open.appendChild(img);
  } else {
    open.appendChild(coverPlaceholder(title));
  }
  const t = document.createElement('span');
  t.className = 'lib-title';
  t.textContent = title;
  const sub = document.createElement('span');
  sub.className = 'lib-sub';
  sub.textContent = [entry.author ?? '', typeof entry.size === 'number' ? formatSize(entry.size) : '']
    .filter(Boolean).join(' · ');
  open.append(t, sub);
  card.appendChild(open);

  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'del lib-del';
  del.setAttribute('aria-label', `${title} 삭제`);
  del.appendChild(trashIcon());
  del.disabled = !!entry.current;
  del.title = entry.current ? '지금 읽는 책은 지울 수 없습니다' : '이 기기에서 지우기';
  card.appendChild(del);
  return card;
}

export function removeBookKeys(id, storage = globalThis.localStorage) {
  if (!id) return;
  const exact = new Set([`resume:${id}`, `scraps:${id}`, `highlights:${id}`]);
  const prefix = `screens:${id}:`;
  const doomed = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k && (exact.has(k) || k.startsWith(prefix))) doomed.push(k);
  }
  for (const k of doomed) storage.removeItem(k);
}

const $ = (id) => document.getElementById(id);

export function renderLibrary() {
  const query = $('library-search')?.value ?? '';
  const shown = sortLibrary(filterLibrary(state.entries, query), state.order);
  for (const opt of $('library-sort').querySelectorAll('[data-sort]')) {
    const on = opt.dataset.sort === state.order;
    opt.classList.toggle('active', on);
    opt.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  const reading = state.readsSlotBook();
  $('library-grid').replaceChildren(...shown.map((e) => libraryCard(e.current && !reading ? { ...e, current: false } : e)));
  const empty = $('library-empty');
  empty.hidden = shown.length > 0;
  if (!shown.length) {
    empty.textContent = state.entries.length === 0
      ? '받아 둔 책이 없습니다. 서재 페이지나 포털에서 책 제목을 누르면 여기에 쌓입니다.'
      : '검색 결과가 없습니다.';
  }
}

export async function refreshLibrary() {
  try {
    const list = await libraryList();
    state.entries = Array.isArray(list) ? list : [];
  } catch (e) {
    console.error('library_list', e);
    state.entries = [];
  }
  renderLibrary();
}

export async function showLibrary() {
  const gen = ++state.generation;
  await refreshLibrary();
  if (gen !== state.generation) return;
  $('library').hidden = false;
  trackEvent('library_show', { count: state.entries.length });
}

export function hideLibrary() {
  state.generation++;
  $('library').hidden = true;
}

export async function openLibraryItem(entry) {
  if (!entry.readable) {
    setStatus('로딩 실패 : 이 책 파일을 읽을 수 없습니다. 지우고 다시 받아 주세요.');
    return;
  }
  const wasShown = !$('library').hidden;
  try {
    await state.openBook(entry.file);
  } catch (e) {
    console.error('library open', entry.file, e);
    setStatus(failureText(e));
    // A failed open leaves the library as it was: listed anew (the book may have become unreadable or
    // gone) and still on screen when it was.
    await refreshLibrary();
    if (wasShown) $('library').hidden = false;
  }
}

export async function removeLibraryItem(entry) {
  const ok = await askConfirm(
    `'${entry.title ?? ''}'을(를) 이 기기에서 지울까요? 읽던 위치, 스크랩, 하이라이트도 함께 지워집니다.`, '책 삭제');
  if (!ok) return;
  try {
    await libraryRemove(entry.file);
    removeBookKeys(entry.identifier);
    trackEvent('library_remove', { kind: entry.kind });
  } catch (e) {
    console.error('library remove', entry.file, e);
    setStatus(failureMessage(e));
  }
  await refreshLibrary();
}

/**
 * `openBook` (a library file name) shows that book; `readsSlotBook` answers whether the reader shows the
 * book the native side holds open (a book whose open failed is held but not read).
 */
export function initLibrary({ openBook, readsSlotBook }) {
  state.openBook = openBook;
  if (readsSlotBook) state.readsSlotBook = readsSlotBook;
  state.order = localStorage.getItem(SORT_KEY) === 'title' ? 'title' : 'recent';
  $('library-close').addEventListener('click', hideLibrary);
  $('library-search').addEventListener('input', renderLibrary);
  $('library-sort').addEventListener('click', (ev) => {
    const opt = ev.target.closest('[data-sort]');
    const order = opt?.dataset.sort;
    if (order !== 'recent' && order !== 'title') return;
    state.order = order;
    safeSetItem(SORT_KEY, order);
    renderLibrary();
  });
  $('library-grid').addEventListener('click', (ev) => {
    const card = ev.target.closest('.lib-card');
    if (!card) return;
    const entry = state.entries.find((e) => e.file === card.dataset.file);
    if (!entry) return;
    // Deleting reaches the disk: only on the user's own click.
    if (ev.target.closest('.lib-del')) { if (isTrustedInput(ev)) removeLibraryItem(entry); }
    else if (ev.target.closest('.lib-open')) openLibraryItem(entry);
  });
}
