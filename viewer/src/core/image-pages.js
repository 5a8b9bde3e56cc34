// Chapters that are a single picture in a reflowable book: their margins are removed (in the navigator's
// frames and in the hidden frames that count screens, so both lay the page out alike), and white borders
// around the picture are clipped away while a reading theme colours the page.
import { shownBook } from './book.js';
import { bookSignal } from './events.js';

export function isImagePage(doc) {
  if (shownBook.fixed || !doc?.body) return false;
  if (doc.body.textContent.trim()) return false;
  return doc.body.querySelectorAll('img, svg, video').length === 1;
}

function addStyle(doc, text) {
  const style = doc.createElement('style');
  style.textContent = text;
  (doc.head || doc.documentElement).appendChild(style);
}

export function compactImagePage(doc) {
  if (!isImagePage(doc)) return;
  addStyle(doc, 'body * { margin-top: 0 !important; margin-bottom: 0 !important; padding-top: 0 !important; padding-bottom: 0 !important; } '
    + 'img, svg, video { display: block; margin-left: auto !important; margin-right: auto !important; }');
}

/** Skipped rows and columns of white border around a picture, or null when it is not worth trimming. */
export function whiteBorders(data, w, h) {
  const white = (i) => data[i] > 232 && data[i + 1] > 232 && data[i + 2] > 232;
  const rowBlank = (y) => { let n = 0; for (let x = 0; x < w; x++) if (white((y * w + x) * 4)) n++; return n >= 0.98 * w; };
  const colBlank = (x) => { let n = 0; for (let y = 0; y < h; y++) if (white((y * w + x) * 4)) n++; return n >= 0.98 * h; };
  let top = 0; let bottom = h - 1; let left = 0; let right = w - 1;
  while (top < bottom && rowBlank(top)) top++;
  while (bottom > top && rowBlank(bottom)) bottom--;
  while (left < right && colBlank(left)) left++;
  while (right > left && colBlank(right)) right--;
  const skipped = { top, bottom: h - 1 - bottom, left, right: w - 1 - right };
  if (!skipped.top && !skipped.bottom && !skipped.left && !skipped.right) return null;
  if (bottom - top < 0.1 * h || right - left < 0.1 * w) return null;
  return skipped;
}

export async function trimImagePage(doc) {
  if (!isImagePage(doc)) return;
  try {
    const img = doc.body.querySelector('img');
    const pic = img || doc.body.querySelector('svg image');
    if (!pic) return;
    const src = img ? (img.currentSrc || img.getAttribute('src')) : (pic.getAttribute('href') || pic.getAttribute('xlink:href'));
    if (!src) return;
    addStyle(doc, ':root[style*="--USER__backgroundColor"] body { background: transparent !important; }'
      + ':root[style*="--USER__backgroundColor"] [data-trim] { clip-path: var(--trim); }');
    const res = await fetch(new URL(src, doc.baseURI), { signal: bookSignal() });
    const bitmap = await createImageBitmap(await res.blob());
    const w = 160;
    const h = Math.max(1, Math.round((160 * bitmap.height) / bitmap.width));
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0, w, h);
    const skipped = whiteBorders(ctx.getImageData(0, 0, w, h).data, w, h);
    if (!skipped) return;
    const pct = (n, of) => `${((n / of) * 100).toFixed(2)}%`;
    pic.style.setProperty('--trim', `inset(${pct(skipped.top, h)} ${pct(skipped.right, w)} ${pct(skipped.bottom, h)} ${pct(skipped.left, w)})`);
    pic.setAttribute('data-trim', '');
  } catch (e) {
    // A book cleared meanwhile ends the fetch: nothing to report then.
    if (e?.name !== 'AbortError') console.warn('그림 쪽 여백 재기 실패', e);
  }
}
