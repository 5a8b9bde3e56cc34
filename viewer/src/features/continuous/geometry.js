// Geometry of the continuous view: chapters stacked in one scrolled column, each as tall as its text.

/** Offsets of the chapters' tops, and the sum of all heights as the last entry. */
export function offsetsOf(heights) {
  const out = [0];
  for (const h of heights) out.push(out[out.length - 1] + h);
  return out;
}

/** Index of the chapter whose extent [top, top + height) holds `y`, or -1. */
export function chapterAt(heights, y) {
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    if (heights[i] > 0 && y >= top && y < top + heights[i]) return i;
    top += heights[i];
  }
  return -1;
}

/** First and last chapter that meet the view [scrollTop, scrollTop + viewHeight), or [-1, -1]. */
export function visibleRange(heights, scrollTop, viewHeight) {
  let first = -1;
  let last = -1;
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    const bottom = top + heights[i];
    if (heights[i] > 0 && bottom > scrollTop && top < scrollTop + viewHeight) {
      if (first < 0) first = i;
      last = i;
    }
    top = bottom;
  }
  return [first, last];
}

/** The chapters to keep loaded: those in view and one on either side. */
export function loadWindow(heights, scrollTop, viewHeight) {
  const [first, last] = visibleRange(heights, scrollTop, viewHeight);
  if (first < 0) return [];
  const out = [];
  for (let i = Math.max(0, first - 1); i <= Math.min(heights.length - 1, last + 1); i++) out.push(i);
  return out;
}

/** The furthest a view can scroll. */
export const maxScroll = (heights, viewHeight) => Math.max(0, offsetsOf(heights).at(-1) - viewHeight);

export const clampScroll = (y, heights, viewHeight) => Math.min(maxScroll(heights, viewHeight), Math.max(0, y));

/**
 * The place and page of a scroll position: {page, total, index, progression}; `index` is the chapter at
 * the top of the view (-1 when none) and `progression` the share of it above the top.
 */
export function scrollPosition(heights, scrollTop, viewHeight) {
  const h = Math.max(1, viewHeight);
  const sum = offsetsOf(heights).at(-1);
  const total = Math.max(1, Math.ceil(sum / h));
  const page = Math.min(total, Math.floor(scrollTop / h) + 1);
  const index = chapterAt(heights, scrollTop);
  if (index < 0) return { page, total, index, progression: 0 };
  const top = offsetsOf(heights)[index];
  const progression = heights[index] > 0 ? Math.min(1, Math.max(0, (scrollTop - top) / heights[index])) : 0;
  return { page, total, index, progression };
}

/** Where the view scrolls to show chapter `index` at `progression`. */
export const scrollForPlace = (heights, index, progression) => offsetsOf(heights)[index] + (Number(progression) || 0) * heights[index];

/** Where page n (rounded, limited to the pages) begins. */
export function scrollForPage(n, total, viewHeight) {
  const page = Math.min(total, Math.max(1, Math.round(Number(n) || 1)));
  return (page - 1) * viewHeight;
}

/**
 * The scroll position after chapter `index` changed from `oldHeight` to `newHeight`: a chapter wholly
 * above the top of the view moves the text in view by the difference, so the view follows it.
 */
export function scrollAfterResize(heights, index, oldHeight, newHeight, scrollTop) {
  const top = offsetsOf(heights)[index];
  return top + oldHeight <= scrollTop ? scrollTop + (newHeight - oldHeight) : scrollTop;
}
