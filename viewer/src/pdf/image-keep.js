// The dark theme inverts each page's drawing; pictures would come out as negatives. After every render
// the image regions of the page canvas are copied into canvases of their own laid over the page, which
// the stylesheet shows (uninverted) only in the dark theme.
import { imageRegions } from './rules.js';

export function keepImageRegions(pageView) {
  const wrapper = pageView?.div?.querySelector('.canvasWrapper');
  const canvas = pageView?.canvas;
  const coords = pageView?.imageCoordinates;
  if (!wrapper || !canvas || !coords || !canvas.width) return;
  for (const old of pageView.div.querySelectorAll('.pdf-img-keep')) old.remove();
  let after = wrapper;
  for (const r of imageRegions(coords, canvas.width, canvas.height)) {
    const copy = document.createElement('canvas');
    copy.className = 'pdf-img-keep';
    copy.width = r.width;
    copy.height = r.height;
    copy.getContext('2d')?.drawImage(canvas, r.left, r.top, r.width, r.height, 0, 0, r.width, r.height);
    Object.assign(copy.style, { ...r.css, clipPath: r.clipPath });
    after.after(copy);
    after = copy;
  }
}
