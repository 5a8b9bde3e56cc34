// Which voice reads a text: the reader's stored choice, else a voice of the text's language, else the
// default. Built-in voices take part as "native:<id>" beside the web view's own voices.

export const NATIVE_PREFIX = 'native:';
export const VOICE_KEY = 'tts-voice';

const tag = (t) => String(t ?? '').toLowerCase().replace(/_/g, '-');
const primary = (t) => tag(t).split('-')[0];

/** A voice's languages: `langs` when it has some, else its `lang` alone. */
export function voiceLangs(voice) {
  if (Array.isArray(voice?.langs) && voice.langs.length) return voice.langs;
  return voice?.lang ? [voice.lang] : [];
}

export function voiceFitsLanguage(voice, lang) {
  const want = tag(lang);
  if (!want) return false;
  return voiceLangs(voice).some((l) => tag(l) === want || primary(l) === primary(want));
}

/** The voice for a language from a list, honouring a stored name; nothing for an empty list. */
export function chooseVoice(list, lang, stored) {
  if (!list?.length) return undefined;
  if (stored) {
    const named = list.find((v) => v.name === stored);
    if (named) return named;
  }
  const want = tag(lang);
  if (want) {
    const exact = list.find((v) => voiceLangs(v).some((l) => tag(l) === want));
    if (exact) return exact;
    const near = list.find((v) => voiceLangs(v).some((l) => primary(l) === primary(want)));
    if (near) return near;
  }
  return list.find((v) => v.default) ?? list[0];
}

/**
 * The engine and voice for a text: {nativeId} for a built-in voice, else {web} (a web view voice or
 * nothing). A built-in voice picked only as the list's first is passed over when it does not speak the
 * language, so a Japanese text gets a web view voice rather than the Korean-English built-in one.
 */
export function choosePlayerVoice({ natives = [], web = [], lang, stored = '' }) {
  let v = chooseVoice([...natives, ...web], lang, stored);
  if (v?.name?.startsWith(NATIVE_PREFIX) && v.name !== stored && !voiceFitsLanguage(v, lang)) v = chooseVoice(web, lang, stored);
  if (v?.name?.startsWith(NATIVE_PREFIX)) return { nativeId: v.name.slice(NATIVE_PREFIX.length) };
  return { web: v };
}

/** Installed catalogue voices ({id, langs, installed}) as the player sees them. */
export function nativeVoicesOf(catalogue) {
  return (catalogue || []).filter((v) => v?.installed).map((v) => {
    const langs = Array.isArray(v.langs) ? v.langs.map(String) : [];
    return { name: `${NATIVE_PREFIX}${v.id}`, lang: langs[0] ?? '', langs };
  });
}

/** Rewrites the per-language names of an earlier release ("native:supertonic3-ko") to the one voice id. */
export function migratedVoiceName(stored) {
  return /^native:supertonic3-(ko|en)$/.test(String(stored ?? '')) ? 'native:supertonic3' : null;
}

export const webVoiceLabel = (v) => `${v.name} (${v.lang})`;

export const nativeVoiceLabel = (v) => `${v.name} (${(v.langs || []).join('/')}) (내장 엔진)`;

export const formatVoiceSize = (bytes) => `${Math.max(1, Math.round((Number(bytes) || 0) / 1048576))} MB`;

/** The line under a catalogue voice: languages, size on disk (or to download) and licence. */
export function voiceSubline(v) {
  const size = formatVoiceSize(v.installed ? v.diskBytes : v.sizeBytes);
  return `${(v.langs || []).join(' · ')} · ${size} · ${v.license ?? ''}`;
}

/** The progress text of an installation event, or '' to clear it. */
export function progressText(p) {
  if (p?.phase !== 'download') return '';
  const total = Number(p.total) || 0;
  const pct = total > 0 ? Math.floor((Number(p.received) / total) * 100) : 0;
  return `내려받는 중 ${pct}%`;
}

/**
 * The value the voice select shows: the stored choice when it is offered (an installed built-in voice by
 * id, else a web view voice by name), otherwise automatic ('').
 */
export function selectedVoiceValue(stored, catalogue, webVoices) {
  if (!stored) return '';
  if (stored.startsWith(NATIVE_PREFIX)) {
    const id = stored.slice(NATIVE_PREFIX.length);
    return (catalogue || []).some((v) => v?.installed && v.id === id) ? stored : '';
  }
  return (webVoices || []).some((v) => v.name === stored) ? stored : '';
}

// ---- rate ----

export const RATE_KEY = 'tts-rate';
export const RATE_MIN = 0.5;
export const RATE_MAX = 2;
export const RATE_STEP = 0.25;

/** A rate within 0.5..2 to the hundredth; anything that is not a finite number (or is absent) gives 1. */
export function clampRate(value) {
  const n = typeof value === 'number' ? value : (typeof value === 'string' && value.trim() ? Number(value) : NaN);
  if (!Number.isFinite(n)) return 1;
  return Math.round(Math.min(RATE_MAX, Math.max(RATE_MIN, n)) * 100) / 100;
}

/** "1.0×", "1.25×", "0.5×": two decimals with one trailing zero dropped. */
export function rateLabel(rate) {
  const s = Number(rate).toFixed(2);
  return `${s.endsWith('0') ? s.slice(0, -1) : s}×`;
}
