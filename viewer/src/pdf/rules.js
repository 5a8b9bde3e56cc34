// Pure rules of the PDF viewer: how to load a file, stored view settings and page, zoom input, the
// image regions kept in colour under the dark theme, and the page-text search.

/** Files of this size or more are read in the ranges pdf.js asks for; smaller ones whole. */
export const RANGE_MIN_BYTES = 64 * 1024 * 1024;

/** pdf.js editor modes used by the page: NONE means editing possible, no tool active. */
export const PDF_MODE = Object.freeze({ NONE: 0, FREETEXT: 3, HIGHLIGHT: 9, STAMP: 13, INK: 15 });

export const PREFS_KEY = 'pdf-view-prefs';
export const PASSWORD_TEXT = '로딩 실패 : 비밀번호가 걸린 PDF입니다.';
export const ZOOM_MIN = 25;
export const ZOOM_MAX = 500;
export const MAX_SEARCH_HITS = 100;
export const MAX_KEPT_IMAGES = 300;

/** The PDF's URL: the first reading-order item's href against the manifest's URL. */
export function pdfUrl(manifest, baseUrl) {
  const href = manifest?.readingOrder?.[0]?.href;
  return new URL(typeof href === 'string' && href ? href : 'publication.pdf', baseUrl).href;
}

/** The number after "/" of a Content-Range header, 0 when absent or unreadable. */
export function contentRangeTotal(header) {
  const m = /\/\s*(\d+)\s*$/.exec(String(header ?? ''));
  return m ? Number(m[1]) : 0;
}

/**
 * How to load after the probe: "url" (pdf.js decides), "whole" (one request, ranges off) or "ranges"
 * (a range transport of `length` bytes).
 */
export function chooseLoad(status, total) {
  if (status !== 206 || !(total > 0)) return { mode: 'url' };
  if (total < RANGE_MIN_BYTES) return { mode: 'whole' };
  return { mode: 'ranges', length: total };
}

/** The Range header for pdf.js's [begin, end) request. */
export const rangeHeader = (begin, end) => `bytes=${begin}-${end - 1}`;

/** The stored view settings: {} unless the text is a JSON object. */
export function parseViewPrefs(text) {
  if (typeof text !== 'string') return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** The stored page: 1 unless the text reads as a positive number. */
export function parseStoredPage(text) {
  const n = Number(text);
  return text !== null && text !== undefined && text !== '' && Number.isFinite(n) && n > 0 ? n : 1;
}

/** A page number taken to the nearest whole and limited to 1..count. */
export function clampPage(n, count) {
  const v = Math.round(Number(n));
  if (!Number.isFinite(v)) return 1;
  return Math.min(Math.max(1, count), Math.max(1, v));
}

/** The scale setting a stored zoom starts with: "page-fit", a stored 25..500 as a scale, else "page-width". */
export function initialScaleValue(zoom) {
  if (zoom === 'page-fit') return 'page-fit';
  if (typeof zoom === 'number' && Number.isFinite(zoom) && zoom >= ZOOM_MIN && zoom <= ZOOM_MAX) return zoom / 100;
  return 'page-width';
}

/** What is stored for a scale: the preset word, or the percentage to the nearest whole. */
export function zoomToStore(presetValue, scale) {
  if (presetValue === 'page-fit' || presetValue === 'page-width') return presetValue;
  return Math.round(scale * 100);
}

/** A typed zoom: digits and "." only, 25..500 → the scale; anything else → null. */
export function parseZoomInput(text) {
  const kept = String(text ?? '').replace(/[^0-9.]/g, '');
  if (!kept) return null;
  const n = Number(kept);
  if (!Number.isFinite(n) || n < ZOOM_MIN || n > ZOOM_MAX) return null;
  return n / 100;
}

const pct = (v) => `${(v * 100).toFixed(3)}%`;

/**
 * The regions of a rendered page canvas that hold images, from pdf.js's image coordinates (six numbers
 * per image: three corners as fractions of the canvas). Each region: its pixel box on the canvas, its
 * place on the page in percentages and the clip polygon through its corners.
 */
export function imageRegions(coords, canvasWidth, canvasHeight, max = MAX_KEPT_IMAGES) {
  const out = [];
  if (!coords || !(canvasWidth > 0) || !(canvasHeight > 0)) return out;
  const count = Math.min(Math.floor(coords.length / 6), max);
  const clamp01 = (v) => Math.min(1, Math.max(0, v));
  for (let i = 0; i < count; i++) {
    const [x0, y0, x1, y1, x2, y2] = Array.from(coords.slice(i * 6, i * 6 + 6), Number);
    const corners = [[x0, y0], [x1, y1], [x2, y2], [x1 + x2 - x0, y1 + y2 - y0]];
    if (corners.flat().some((v) => !Number.isFinite(v))) continue;
    const xs = corners.map((c) => clamp01(c[0]));
    const ys = corners.map((c) => clamp01(c[1]));
    const left = Math.floor(Math.min(...xs) * canvasWidth);
    const top = Math.floor(Math.min(...ys) * canvasHeight);
    const right = Math.ceil(Math.max(...xs) * canvasWidth);
    const bottom = Math.ceil(Math.max(...ys) * canvasHeight);
    const width = right - left;
    const height = bottom - top;
    if (width < 2 || height < 2) continue;
    const inBox = ([x, y]) => `${pct((x * canvasWidth - left) / width)} ${pct((y * canvasHeight - top) / height)}`;
    out.push({
      left, top, width, height,
      css: {
        left: pct(left / canvasWidth), top: pct(top / canvasHeight),
        width: pct(width / canvasWidth), height: pct(height / canvasHeight),
      },
      clipPath: `polygon(${[0, 2, 3, 1].map((k) => inBox(corners[k])).join(', ')})`,
    });
  }
  return out;
}

/** A page's searchable text: its text items joined by one blank, white space runs as one blank. */
export function pageText(items) {
  return (items || []).filter((it) => typeof it?.str === 'string').map((it) => it.str).join(' ').replace(/\s+/g, ' ');
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Literal, case-insensitive hits over the page texts, page after page, at most `max`. */
export function searchPageTexts(texts, query, max = MAX_SEARCH_HITS) {
  const needle = String(query ?? '').trim().toLowerCase();
  const hits = [];
  if (!needle) return hits;
  const re = new RegExp(escapeRegExp(needle), 'gi');
  for (let p = 0; p < texts.length && hits.length < max; p++) {
    const text = texts[p];
    re.lastIndex = 0;
    for (let m = re.exec(text); m && hits.length < max; m = re.exec(text)) {
      hits.push({ page: p + 1, snippet: text.slice(Math.max(0, m.index - 30), m.index + m[0].length + 30) });
      if (m[0].length === 0) re.lastIndex++;
    }
  }
  return hits;
}
