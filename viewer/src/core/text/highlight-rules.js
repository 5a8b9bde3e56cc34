// The colours of highlights, search hits and the read-aloud sentence, painted with the CSS Custom
// Highlight API: each book frame needs the rules for the highlight names in its own document.
import { THEMES } from '../rules.js';

export const HIGHLIGHT_COLORS = ['#ffe08a', '#a8e6a1', '#a9d4ff', '#f7b1d8'];
export const SEARCH_TINT = '#ffd54a';
export const TTS_TINT = '#c3d0ff';

// Text on the pale marks: dark, whatever the theme gives the page.
export const MARK_TEXT = '#16181d';

// The dark theme's light page text cannot be read on the pale marks; they get the dark text there. The
// theme's text colour is a setting on each frame's root (also copied into frames laid out outside the
// navigator), so a style query on it follows every change of theme without touching the frames.
const DARK_MARKS = `@container style(--USER__textColor: ${THEMES.dark.book.textColor}){`
  + `${HIGHLIGHT_COLORS.map((_c, i) => `::highlight(hl-${i})`).join(',')},::highlight(search){color:${MARK_TEXT}}}`;

export const HIGHLIGHT_RULES = HIGHLIGHT_COLORS.map((c, i) => `::highlight(hl-${i}){background-color:${c}}`).join('')
  + `::highlight(search){background-color:${SEARCH_TINT}}`
  + `::highlight(tts){background-color:${TTS_TINT};color:${MARK_TEXT}}`
  + DARK_MARKS;

const RULES_ID = 'app-highlight-rules';

/** Adds the highlight rules to a frame document once (head, else root). */
export function ensureHighlightRules(doc) {
  if (!doc?.documentElement || doc.getElementById(RULES_ID)) return;
  const style = doc.createElementNS('http://www.w3.org/1999/xhtml', 'style');
  style.id = RULES_ID;
  style.textContent = HIGHLIGHT_RULES;
  (doc.head || doc.documentElement).appendChild(style);
}
