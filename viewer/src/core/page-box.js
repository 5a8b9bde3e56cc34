// The page box of the toolbar ("N / M"): the one place that writes it.
import { $ } from './dom.js';

/** Counted: the box shows `page` of `total`. Not counted: "/ –" and an empty box (unless it has the focus). */
export function setPage(page, total, counted = true) {
  const input = $('page-input');
  const focused = document.activeElement === input;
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
