// Cutting the normalised text of a frame into the sentences the player speaks one at a time. Offsets stay
// those of the normalised text, so each sentence maps back to a DOM range through the frame's offset map.

const CJK_TERMINATORS = new Set(['。', '？', '！']);
const LATIN_TERMINATORS = new Set(['.', '?', '!', '…', '‥']);
// Marks that close a quotation or bracket stay with the sentence they follow.
const CLOSING_MARKS = new Set(['"', "'", '”', '’', '»', ')', ']', '}', '」', '』', '〉', '›', '〕', '〞']);
// Where a long sentence is best cut when it has no end of its own for too long.
const SOFT_PUNCTUATION = new Set([',', ';', ':', '，', '、', '；', '：', '·']);
const ABBREVIATIONS = new Set(['mr', 'mrs', 'ms', 'dr', 'prof', 'sr', 'jr', 'st', 'vs', 'etc', 'eg', 'ie', 'cf', 'al',
  'fig', 'vol', 'pp', 'ed', 'inc', 'ltd', 'co', 'corp', 'dept', 'univ', 'approx', 'ch', 'chap', 'jan', 'feb', 'mar',
  'apr', 'jun', 'jul', 'aug', 'sep', 'sept', 'oct', 'nov', 'dec', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']);

export const SENTENCE_LIMIT = 160;

const isSpace = (c) => /\s/.test(c);
const isTerminator = (c) => CJK_TERMINATORS.has(c) || LATIN_TERMINATORS.has(c);

/** [start, end) with white space trimmed from both ends; null when nothing is left. */
function trimmed(text, start, end) {
  let s = start;
  let e = end;
  while (s < e && isSpace(text[s])) s++;
  while (e > s && isSpace(text[e - 1])) e--;
  return s < e ? { text: text.slice(s, e), start: s, end: e } : null;
}

/** A "." after a lone letter or a known abbreviation ("Dr.", "U.S.") does not end the sentence. */
function abbreviationBefore(text, dot) {
  let k = dot;
  while (k > 0 && /[A-Za-z]/.test(text[k - 1])) k--;
  const word = text.slice(k, dot).toLowerCase();
  return word.length === 1 || ABBREVIATIONS.has(word);
}

/**
 * Cuts [start, end) of `text` into pieces of at most `limit` characters: after the last soft punctuation
 * mark in the back 60 % of each window, else after its last blank, else at the limit itself.
 */
export function splitLongSentence(text, start, end, limit = SENTENCE_LIMIT) {
  const out = [];
  const push = (s, e) => { const piece = trimmed(text, s, e); if (piece) out.push(piece); };
  let o = start;
  while (end - o > limit) {
    const a = o + limit;
    const l = o + Math.max(1, Math.floor(limit * 0.4));
    let cut = -1;
    for (let k = a - 1; k >= l && cut < 0; k--) if (SOFT_PUNCTUATION.has(text[k])) cut = k + 1;
    for (let k = a - 1; k >= l && cut < 0; k--) if (isSpace(text[k])) cut = k + 1;
    if (cut < 0) cut = a;
    push(o, cut);
    o = cut;
  }
  push(o, end);
  return out;
}

/** The sentences of a normalised text: [{text, start, end}], offsets into `text`. */
export function splitSentences(text, limit = SENTENCE_LIMIT) {
  const t = String(text ?? '');
  const spans = [];
  let start = 0;
  let i = 0;
  while (i < t.length) {
    const c = t[i];
    if (c === '\n' || c === '\r') {
      spans.push([start, i]);
      start = ++i;
      continue;
    }
    if (!isTerminator(c)) { i++; continue; }
    let j = i;
    let cjk = false;
    while (j < t.length && isTerminator(t[j])) { if (CJK_TERMINATORS.has(t[j])) cjk = true; j++; }
    const single = j - i === 1;
    while (j < t.length && CLOSING_MARKS.has(t[j])) j++;
    // Latin marks glued to what follows are decimals, inner abbreviations or "...word": no end there.
    const glued = !cjk && j < t.length && !isSpace(t[j]);
    const abbreviation = single && c === '.' && abbreviationBefore(t, i);
    if (!glued && !abbreviation) {
      spans.push([start, j]);
      start = j;
    }
    i = j;
  }
  spans.push([start, t.length]);
  return spans.flatMap(([s, e]) => {
    const piece = trimmed(t, s, e);
    return piece ? splitLongSentence(t, piece.start, piece.end, limit) : [];
  });
}
