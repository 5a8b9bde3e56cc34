// The reader's small decisions, free of the page and the navigator so they can be checked alone.

export const TWO_COLUMN_MIN_WIDTH = 1024;
export const MIN_WIDTH = 320;
export const FONT_MIN = 0.7;
export const FONT_MAX = 4;

// What each reading theme gives the navigator (null clears a setting: the book's own colours) and the
// background of the reading area. Links, visited links and selections get colours of their own where the
// book's (made for white paper) would be hard to read: every pair keeps a contrast of at least 4.5 : 1.
export const THEMES = {
  light: {
    book: { backgroundColor: null, textColor: null, linkColor: null, visitedColor: null, selectionBackgroundColor: null, selectionTextColor: null },
    area: '#fff',
  },
  sepia: {
    book: { backgroundColor: '#FAF4E8', textColor: '#5B4636', linkColor: '#1F5FA8', visitedColor: '#7A3E8F', selectionBackgroundColor: '#E3CB9C', selectionTextColor: '#2E2218' },
    area: '#FAF4E8',
  },
  dark: {
    book: { backgroundColor: '#121212', textColor: '#E0E0E0', linkColor: '#8AB4F8', visitedColor: '#C58AF9', selectionBackgroundColor: '#3A4A7A', selectionTextColor: '#FFFFFF' },
    area: '#121212',
  },
};

export const themeOf = (name) => (Object.hasOwn(THEMES, name) ? name : 'light');

/** Stored view preferences; anything unreadable is an empty object. */
export function parseViewPrefs(text) {
  if (!text) return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** Overlays a patch; keys patched to undefined disappear. */
export function mergeViewPrefs(prefs, patch) {
  const out = { ...prefs, ...patch };
  for (const k of Object.keys(out)) if (out[k] === undefined) delete out[k];
  return out;
}

/** Preferences for a new navigator: theme colours and stored font settings, nulls left out. */
export function preferencesFromPrefs(prefs) {
  const theme = THEMES[themeOf(prefs.theme)];
  const all = {
    ...theme.book,
    fontSize: prefs.fontSize,
    fontFamily: prefs.fontFamily,
    lineHeight: prefs.lineHeight,
  };
  return Object.fromEntries(Object.entries(all).filter(([, v]) => v !== null && v !== undefined));
}

export const wantsTwoColumns = (view, fixed) => view === '2col' || (view === 'scroll' && fixed);

export function columnCount(width, wantTwo, contActive) {
  return wantTwo && !contActive && width >= TWO_COLUMN_MIN_WIDTH ? 2 : 1;
}

export const isWideEnough = (width) => width >= MIN_WIDTH;

export function nextFontSize(current, dir) {
  const base = typeof current === 'number' && Number.isFinite(current) ? current : 1;
  const v = Math.round((base + dir * 0.1) * 100) / 100;
  return Math.min(FONT_MAX, Math.max(FONT_MIN, v));
}

export const fontLabel = (size) => `${Math.round((size ?? 1) * 100)}%`;

const RTL_LANGS = ['ar', 'fa', 'he'];
const primarySubtag = (lang) => String(lang).split('-')[0].toLowerCase();

/** "rtl", "ltr" or undefined, from the declared progression or a sole right-to-left language. */
export function readingDirection(manifest) {
  const md = manifest?.metadata || {};
  if (md.readingProgression === 'rtl' || md.readingProgression === 'ltr') return md.readingProgression;
  const lang = md.language;
  const sole = typeof lang === 'string' ? lang : (Array.isArray(lang) && lang.length === 1 && typeof lang[0] === 'string' ? lang[0] : null);
  if (sole !== null && RTL_LANGS.includes(primarySubtag(sole))) return 'rtl';
  return undefined;
}

export const PAGE_BUTTON_TITLES = {
  ltr: { 'prev-btn': '이전 페이지', 'next-btn': '다음 페이지', 'first-btn': '처음으로', 'last-btn': '끝으로' },
  rtl: { 'prev-btn': '다음 페이지', 'next-btn': '이전 페이지', 'first-btn': '끝으로', 'last-btn': '처음으로' },
};

/** Whether the first page stands alone, for a spread-start choice; undefined leaves it to the toolkit. */
export function shiftFor(choice, rtl) {
  if (choice !== 'left' && choice !== 'right') return undefined;
  return (choice === 'left' && rtl) || (choice === 'right' && !rtl);
}

export const spreadChoiceOf = (stored) => (stored === 'left' || stored === 'right' ? stored : 'auto');

// ---- turning ----

export const PAGE_KEYS = [
  { key: 'ArrowLeft', code: 37, action: 'page-prev', flips: true },
  { key: 'PageUp', code: 33, action: 'page-prev', flips: false },
  { key: 'ArrowRight', code: 39, action: 'page-next', flips: true },
  { key: 'PageDown', code: 34, action: 'page-next', flips: false },
  { key: 'Home', code: 36, action: 'page-first', flips: false },
  { key: 'End', code: 35, action: 'page-last', flips: false },
];

const FLIPPED = { 'page-next': 'page-prev', 'page-prev': 'page-next' };

export function keyAction(key, rtl) {
  const row = PAGE_KEYS.find((r) => r.key === key);
  if (!row) return undefined;
  return rtl && row.flips ? FLIPPED[row.action] : row.action;
}

export const keyboardPeripherals = () => PAGE_KEYS.map((r) => ({
  type: r.key,
  keyCombos: [{ keyCode: r.code, suppressOnInteractiveElement: true }],
}));

export function tapDirection(x, width, rtl) {
  if (!(width > 0)) return 0;
  if (x < width / 4) return rtl ? 1 : -1;
  if (x > (width * 3) / 4) return rtl ? -1 : 1;
  return 0;
}

export function swipeDirection(dx, dy, ms, rtl) {
  if (![dx, dy, ms].every((n) => typeof n === 'number' && !Number.isNaN(n))) return 0;
  if (ms > 700 || Math.abs(dx) < 50 || Math.abs(dx) < 1.5 * Math.abs(dy)) return 0;
  const forward = dx < 0 ? 1 : -1;
  return rtl ? -forward : forward;
}

export const isSwipeMove = (dx, dy) => Math.abs(dx) + Math.abs(dy) >= 10;

export function turnLogLine(dir, result) {
  if (result === false) return ['warn', `넘김(${dir}) 거절 — 책의 끝이거나 앞 넘김 처리 중`];
  if (result === true) return ['info', `넘김(${dir}) 됨`];
  return null;
}

/** The chapter href a link path names: exact, then stripped, then as a suffix. */
export function matchReadingOrderPath(hrefs, path) {
  const stripped = String(path ?? '').replace(/^(\.\/|\/)/, '');
  if (!stripped) return undefined;
  return hrefs.find((h) => h === path || h === stripped) ?? hrefs.find((h) => h.endsWith(`/${stripped}`));
}

/**
 * The vertical step of a chapter without columns to go by: the largest multiple of the line pitch that
 * fits, or the whole width.
 */
export function verticalStep(pitch, width) {
  if (pitch > 0 && pitch < width / 2) return Math.max(pitch, Math.floor((width - 2) / pitch) * pitch);
  return width;
}

// A box touching the screen's edge by less than this still counts as shown whole.
const EDGE_SLACK = 1;

/**
 * Where the screens of a vertically written chapter start, as sideways offsets from its first screen, so
 * that each screen shows whole columns and none is skipped: every screen after the first starts with the
 * first column the one before could not show whole, placed where the first screen has its first column
 * (`margin` in from the screen's near edge). `boxes` are the pieces of the columns (text lines, ruby,
 * pictures) as {from, to}: how far their near and far edges lie from the first screen's near edge. A
 * piece wider than a screen is passed by `step` at a time. The last screen is the one at `max` (the end
 * of the strip) unless an earlier one already shows the last piece whole. Without any piece the chapter
 * is cut into steps of `step`.
 */
export function verticalScreenStarts(boxes, { width, max, margin = 0, step = width }) {
  const starts = [0];
  if (!(max > EDGE_SLACK) || !(width > 0)) return starts;
  const by = step > 0 ? step : width;
  let at = 0;
  while (at < max - EDGE_SLACK) {
    let next;
    if (boxes.length) {
      const edge = at + width + EDGE_SLACK;
      let first = Infinity;
      for (const b of boxes) if (b.to > edge && b.from < first) first = b.from;
      if (first === Infinity) break;
      next = first - margin > at + EDGE_SLACK ? first - margin : first;
      // The margin must not cut an earlier piece at the near edge: the screen then starts past it.
      for (let moved = true; moved;) {
        moved = false;
        for (const b of boxes) {
          if (b.from < next - EDGE_SLACK && b.to > next + EDGE_SLACK && b.to <= first) { next = b.to; moved = true; }
        }
      }
      if (!(next > at + EDGE_SLACK)) next = at + by;
      if (next >= max) next = lastStart(boxes, { at, width, max });
    } else {
      next = at + by;
    }
    at = Math.min(max, Math.round(next));
    starts.push(at);
  }
  return starts;
}

/**
 * The start of the last screen: the end of the strip, or, when a piece lies across the near edge there,
 * that piece's near edge, as long as the screen still shows the last pieces whole.
 */
function lastStart(boxes, { at, width, max }) {
  let end = 0;
  for (const b of boxes) end = Math.max(end, b.to);
  let last = max;
  for (let moved = true; moved;) {
    moved = false;
    for (const b of boxes) {
      if (b.from < last - EDGE_SLACK && b.to > last + EDGE_SLACK && b.from > at + EDGE_SLACK && b.from + width + EDGE_SLACK >= end) {
        last = b.from;
        moved = true;
      }
    }
  }
  return last;
}

/** The screen (index into `starts`) that shows offset `pos`: the last one starting at or before it. */
export function screenAtOffset(starts, pos) {
  let i = 0;
  while (i + 1 < starts.length && starts[i + 1] <= pos + EDGE_SLACK) i++;
  return i;
}

// ---- zoom ----

export const ZOOM_STEPS = [0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;

export const clampZoom = (s) => (Number.isFinite(s) ? Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, s)) : 1);
export const zoomStepUp = (s) => ZOOM_STEPS.find((z) => z > s + 0.005) ?? ZOOM_MAX;
export const zoomStepDown = (s) => [...ZOOM_STEPS].reverse().find((z) => z < s - 0.005) ?? ZOOM_MIN;

export function parseZoomMode(text) {
  if (text === 'page' || text === 'width') return text;
  const n = Number(text);
  return text !== null && text !== '' && Number.isFinite(n) && n >= ZOOM_MIN && n <= ZOOM_MAX ? n : 'page';
}

export function zoomScale(mode, wrapW, wrapH, imgW, imgH) {
  if (mode === 'page') return 1;
  if (mode === 'width') {
    if (![wrapW, wrapH, imgW, imgH].every((n) => n > 0)) return 1;
    return clampZoom((wrapW / imgW) / Math.min(wrapW / imgW, wrapH / imgH));
  }
  return clampZoom(Number(mode));
}

/** A typed percentage as a scale, or null when it is no number. */
export function parseTypedZoom(text) {
  const t = String(text ?? '').replace(/%/g, '').replace(/\s+/g, '');
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? clampZoom(n / 100) : null;
}

export const pinchEndScale = (s) => clampZoom(Math.round(s / 0.05) * 0.05);

// ---- opening ----

export function bookKind(manifest) {
  const items = Array.isArray(manifest?.readingOrder) ? manifest.readingOrder : [];
  const types = items.map((i) => (i && typeof i.type === 'string' ? i.type : ''));
  if (types.length && types.every((t) => t.startsWith('audio/'))) return 'audio';
  if (types.length && types.every((t) => t.startsWith('image/'))) return 'divina';
  if (types[0] === 'application/pdf') return 'pdf';
  return 'book';
}

export function bookTitle(manifest) {
  const t = manifest?.metadata?.title;
  if (typeof t === 'string') return t;
  if (t && typeof t === 'object') {
    const first = Object.values(t)[0];
    return first === undefined || first === null ? '' : String(first);
  }
  return '';
}

export function bookLanguage(manifest) {
  const l = manifest?.metadata?.language;
  if (typeof l === 'string') return l;
  if (Array.isArray(l) && l.length) return String(l[0] ?? '');
  return '';
}

export const isSuperseded = (failure) => typeof failure === 'string' && failure === 'superseded';

export function openFailReason(failure) {
  const text = failure instanceof Error ? failure.message : String(failure);
  return /HTTP\s*[45]/.test(text) ? 'http' : 'other';
}

/** The text shown for a failed manifest fetch. */
export function manifestFailureText(failure) {
  const text = failure instanceof Error ? failure.message : String(failure);
  return /^HTTP 4\d\d$/.test(text)
    ? '로딩 실패 : 이 책 파일은 열 수 없습니다. 자세한 내용은 사용 가이드를 참조해 주세요.'
    : '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.';
}

/**
 * The text shown for a chapter that could not be read: a chapter of a book the program serves is
 * damaged or its file is gone (the book should be fetched again); one of a remote book did not come
 * from its server.
 */
export function chapterFailureText(url, pageHref) {
  return isRemoteManifest(url, pageHref)
    ? '로딩 실패 : 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.'
    : '로딩 실패 : 이 책의 내용을 읽지 못했습니다. 서재 페이지에서 다시 받아 주세요.';
}

/** Whether a manifest URL names a remote publication (not the page's origin, not the book scheme). */
export function isRemoteManifest(url, pageHref) {
  let u;
  try { u = new URL(url, pageHref); } catch { return false; }
  const page = new URL(pageHref);
  return (u.protocol === 'http:' || u.protocol === 'https:') && u.origin !== page.origin && u.hostname !== 'epub.localhost';
}

// ---- links ----

export function parseAnchor(text) {
  if (!text) return undefined;
  if (/^\d+$/.test(text)) {
    const position = Number(text);
    return position >= 1 ? { kind: 'position', position } : undefined;
  }
  const i = text.indexOf('#');
  const path = i < 0 ? text : text.slice(0, i);
  const fragment = i < 0 ? '' : text.slice(i + 1);
  if (!path) return undefined;
  return fragment ? { kind: 'href', path, fragment } : { kind: 'href', path };
}

export function splitDeepLink(link) {
  const s = String(link ?? '');
  const i = s.indexOf('#');
  if (i < 0) return { url: s, anchor: null };
  return { url: s.slice(0, i), anchor: parseAnchor(s.slice(i + 1)) ?? null };
}

export const isHttpUrl = (s) => /^https?:\/\//i.test(String(s ?? ''));
