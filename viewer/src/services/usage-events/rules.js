// What a usage event may carry, and the small rules of collection: which builds collect, the platform
// word, ids, and the stored forms of the waiting list and the install id.

export const LIMITS = { uploadAt: 20, timerMs: 30000, perUpload: 100, kept: 500 };
export const BUF_KEY = 'track:buf';
export const IID_KEY = 'track:iid';

// Every event and the properties it may carry. Anything else a caller passes is dropped, so a book's
// title, file name or text can never leave through an event by mistake.
export const EVENT_PROPERTIES = {
  app_open: ['locale'],
  library_show: ['count'],
  library_remove: ['kind'],
  book_open: ['source'],
  book_open_ok: ['kind', 'ms', 'pages'],
  book_open_fail: ['reason', 'ms'],
  font_change: ['size'],
  view_change: ['mode'],
  resume_shown: [],
  resume: ['a'],
  search: ['resultCount', 'queryLen'],
  highlight: ['op'],
  page_turn: ['method', 'dir'],
  tts_start: [],
  tts_pause: [],
  tts_stop: [],
  pdf_annot_mode: ['mode'],
  pdf_annot_stamp: [],
};

// Property values are numbers, flags or short words (kinds, methods, a language tag); longer text is
// never a property of ours.
const MAX_WORD = 40;

function allowedValue(v) {
  if (typeof v === 'number') return Number.isFinite(v);
  if (typeof v === 'boolean') return true;
  return typeof v === 'string' && v.length <= MAX_WORD;
}

/** The listed properties of a known event, in the caller's order; null for an unknown event name. */
export function eventProperties(name, props) {
  const allowed = Object.hasOwn(EVENT_PROPERTIES, name) ? EVENT_PROPERTIES[name] : null;
  if (!allowed) return null;
  const out = {};
  if (props && typeof props === 'object') {
    for (const [k, v] of Object.entries(props)) {
      if (allowed.includes(k) && allowedValue(v)) out[k] = v;
    }
  }
  return out;
}

/** Pre-release builds (a version with a hyphen, such as 1.9.0-beta) collect; releases do not. */
export const collects = (version) => typeof version === 'string' && version.includes('-');

const PLATFORMS = [
  [/android/i, 'android'],
  [/iPhone|iPad|iPod/, 'ios'],
  [/Macintosh|Mac OS/, 'macos'],
  [/Windows/, 'windows'],
];

export function platformName(userAgent) {
  const ua = String(userAgent ?? '');
  for (const [re, name] of PLATFORMS) if (re.test(ua)) return name;
  return 'other';
}

export function newId(cryptoObj = globalThis.crypto, now = Date.now()) {
  if (typeof cryptoObj?.randomUUID === 'function') {
    try { return cryptoObj.randomUUID(); } catch { /* not a secure context */ }
  }
  return `${now}-${Math.random().toString(36).slice(2)}`;
}

// A book without an identifier is known by its manifest URL, which can name the book's file. Such an id
// travels as a digest, stable for the same address.
const URL_ID = /^(https?|file|blob):/i;

function digest53(text) {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, '0');
}

// A PDF is known by the path it was opened from, which names the user's home and folders. Such an id
// travels as the file's own name, the name the library lists it under.
const ABSOLUTE_PATH = /^(?:[\\/]|[A-Za-z]:[\\/])/;

export function trackedBookId(id) {
  const s = typeof id === 'string' ? id : '';
  if (!s) return '';
  if (URL_ID.test(s)) return `url:${digest53(s)}`;
  return ABSOLUTE_PATH.test(s) ? s.split(/[\\/]/).pop() : s;
}

const isEvent = (x) => !!x && typeof x === 'object' && !Array.isArray(x) && typeof x.e === 'string'
  && typeof x.t === 'number';

/** The waiting list kept in storage: missing or unreadable gives an empty list; at most the newest 500. */
export function loadBuffer(storage) {
  let parsed;
  try { parsed = JSON.parse(storage?.getItem(BUF_KEY) ?? 'null'); } catch { return []; }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isEvent).slice(-LIMITS.kept);
}

/** Writes the waiting list; a storage that refuses is ignored (the list stays in memory). */
export function storeBuffer(storage, list) {
  try { storage?.setItem(BUF_KEY, JSON.stringify(list)); } catch { /* ignored */ }
}

/** The install id, made and stored on first use. */
export function installId(storage, make) {
  try {
    const stored = JSON.parse(storage?.getItem(IID_KEY) ?? 'null');
    if (typeof stored === 'string' && stored) return stored;
  } catch { /* unreadable: make a new one */ }
  const id = make();
  try { storage?.setItem(IID_KEY, JSON.stringify(id)); } catch { /* ignored */ }
  return id;
}
