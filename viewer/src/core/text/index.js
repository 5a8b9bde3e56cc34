// Text mapping of book frames, shared by highlights, search and read-aloud.
export { normalizeText, mapTextRange, textRangeMapper, findOccurrences, findWithContext } from './normalize.js';
export { childSteps, rangeToAnchor, anchorToRange } from './anchor.js';
export { parseChapter, hasParseError, chapterRefusal, refusalDocument, refusalMarkup } from './chapter-parse.js';
export { sanitizeChapter, addFramePolicy, frameScriptNonce } from './sanitize.js';
export { frameHref, hrefPath, pathMatchesHref, sameChapter, chapterIndexOfPath } from './frame-href.js';
export { frameText } from './frame-text.js';
export { HIGHLIGHT_COLORS, SEARCH_TINT, TTS_TINT, HIGHLIGHT_RULES, ensureHighlightRules } from './highlight-rules.js';
export {
  chapterUrl, readingOrderLink, readChapter, readChapterAt, readDocumentText, ChapterRefused, declaredChapterBytes,
} from './read-chapter.js';
export { searchTextNodes, searchableText } from './search-text.js';
