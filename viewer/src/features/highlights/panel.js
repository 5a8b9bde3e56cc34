// Highlight mode and the highlight panel: the colour buttons, the filter and the list, where a
// highlight is renamed, deleted or gone to.
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on } from '../../core/events.js';
import { chapterHrefs } from '../../core/chapters.js';
import { goToPlace } from '../../core/go-to.js';
import { setStatus } from '../../services/status.js';
import { hl, commitHighlights, menuShown } from './store.js';
import {
  sortHighlights, filterHighlights, highlightLabel, shortenText, removeHighlight, renameHighlight, highlightLocator,
} from './list.js';
import { renderSwatches } from './swatches.js';
import { blockSelectionEverywhere } from './gestures.js';
import { repaintAllHighlights } from './paint.js';

function emptyItem(text) {
  const li = document.createElement('li');
  li.className = 'empty';
  li.textContent = text;
  return li;
}

/**
 * Wires the highlight button and panel (once, at start); `panels` closes the other panels and makes the
 * delete buttons. Returns {renderHighlightList, setHighlightMode(on), renderPanelSwatches}.
 */
export function createHighlightPanel({ panels }) {
  function renderPanelSwatches() {
    renderSwatches($('highlight-colors'), renderPanelSwatches, 'radio');
  }

  function startRename(li, h) {
    const field = document.createElement('input');
    field.type = 'text';
    field.className = 'rename';
    field.value = h.name ?? '';
    field.placeholder = '별명 (비우면 본문)';
    field.setAttribute('aria-label', '하이라이트 별명');
    let done = false;
    const finish = (save) => {
      if (done) return;
      done = true;
      if (save) commitHighlights(renameHighlight(hl.list, h.id, field.value));
      renderHighlightList();
    };
    field.addEventListener('keydown', (ev) => {
      ev.stopPropagation();
      if (ev.key === 'Enter') finish(true);
      else if (ev.key === 'Escape') finish(false);
    });
    field.addEventListener('blur', () => finish(true));
    field.addEventListener('click', (ev) => ev.stopPropagation());
    li.replaceChildren(field);
    field.focus();
    field.select();
  }

  function deleteButton(h) {
    const del = panels.trashButton();
    del.addEventListener('click', (ev) => {
      ev.stopPropagation();
      if (!commitHighlights(removeHighlight(hl.list, h.id))) return;
      repaintAllHighlights();
      renderHighlightList();
    });
    return del;
  }

  function item(h) {
    const li = document.createElement('li');
    li.className = 'highlight-item';
    const label = document.createElement('span');
    label.className = 'snippet name-box';
    label.tabIndex = 0;
    label.setAttribute('role', 'button');
    label.textContent = highlightLabel(h);
    label.style.borderBottom = `3px solid ${h.color}`;
    label.title = h.name ? `${shortenText(h.text, 80)} (눌러서 별명 수정)` : '눌러서 별명 붙이기';
    label.addEventListener('click', (ev) => { ev.stopPropagation(); startRename(li, h); });
    label.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      ev.stopPropagation();
      startRename(li, h);
    });
    li.append(label, deleteButton(h));
    li.addEventListener('click', () => goToPlace(highlightLocator(h)));
    return li;
  }

  /** Draws the list: the filtered highlights in reading order, or a line saying there are none. */
  function renderHighlightList() {
    const box = $('highlight-list');
    if (!hl.list.length) { box.replaceChildren(emptyItem('하이라이트 없음')); return; }
    const shown = filterHighlights(hl.list, hl.filter);
    if (!shown.length) { box.replaceChildren(emptyItem('찾는 별명·본문이 없음')); return; }
    box.replaceChildren(...sortHighlights(shown, chapterHrefs()).map(item));
  }

  /** Fills the panel's colour buttons, filter and list (as it is shown). */
  function fillPanel() {
    renderPanelSwatches();
    $('highlight-filter').value = hl.filter;
    renderHighlightList();
  }

  /**
   * Turns highlight mode on (the panel shows) or off (it hides). The continuous view's frames select
   * nothing for a highlight, so the mode is never on there.
   */
  function setHighlightMode(on) {
    hl.mode = !!on && !shownBook.continuous;
    const btn = $('highlight-btn');
    btn.classList.toggle('active', hl.mode);
    btn.setAttribute('aria-pressed', hl.mode ? 'true' : 'false');
    if (hl.mode) {
      setStatus('하이라이트할 곳을 드래그해 주세요.');
      panels.closePanels('highlight-panel');
      $('highlight-panel').hidden = false;
      fillPanel();
    } else {
      $('highlight-panel').hidden = true;
    }
    if (!menuShown()) blockSelectionEverywhere();
  }

  const DRAG_TITLE = $('highlight-btn').title;
  // In the continuous view the button offers the list only: what is highlighted can be found and gone to.
  $('highlight-btn').addEventListener('click', () => {
    if (shownBook.continuous) panels.togglePanel('highlight-panel', fillPanel);
    else setHighlightMode(!hl.mode);
  });
  on('book-changed', ({ changes }) => {
    if (!('continuous' in changes)) return;
    if (changes.continuous && hl.mode) setHighlightMode(false);
    $('highlight-btn').title = changes.continuous ? '하이라이트 목록 (스크롤 보기에서는 칠할 수 없습니다)' : DRAG_TITLE;
  });
  const filter = $('highlight-filter');
  filter.addEventListener('input', () => { hl.filter = filter.value; renderHighlightList(); });
  filter.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    ev.preventDefault();
    ev.stopPropagation();
    hl.filter = '';
    filter.value = '';
    renderHighlightList();
  });

  return { renderHighlightList, setHighlightMode, renderPanelSwatches };
}
