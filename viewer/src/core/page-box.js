// The page box of the toolbar ("N / M"): the one place that writes it.
import { $ } from './dom.js';

// What the box stands for, written into it once the reader has left it: a page number typed there
// stays until then, and a jump to it may land elsewhere (a number past the end, 0) or nowhere new.
const shown = { page: '' };

/** Counted: the box shows `page` of `total`. Not counted: "/ –" and an empty box (unless it has the focus). */
export function setPage(page, total, counted = true) {
  const input = $('page-input');
  const focused = document.activeElement === input;
  shown.page = counted ? String(page) : '';
  if (counted) {
    input.max = String(total);
    // The box grows for books of 10,000 pages and more (the stylesheet sizes it by this digit count).
    input.style.setProperty('--page-digits', String(Math.max(4, String(total).length)));
    if (!focused) input.value = String(page);
    $('page-total').textContent = `/ ${total}`;
  } else {
    $('page-total').textContent = '/ –';
    if (!focused) input.value = '';
  }
}

/** Puts the page shown back into the box (after a typed jump, once the box has lost the focus). */
export function showShownPage() {
  const input = $('page-input');
  if (document.activeElement !== input) input.value = shown.page;
}
