// The documents of the continuous view's chapter frames.
import { HIGHLIGHT_RULES } from '../../core/text/index.js';
import { readerStyles, prepareChapter, chapterMarkup, markupUrl } from '../../core/chapter-frames.js';

// The chapter grows to its whole height in one column; pictures and links are not dragged out of it.
export const FRAME_RULES = 'html,body{overflow:visible!important;height:auto!important;column-count:1!important;column-width:auto!important;}'
  + 'img,svg,a,picture,video{-webkit-user-drag:none;}';

/** The style elements every chapter frame of the view carries (the highlight rules among them). */
export const frameStyles = () => [{ id: 'app-highlight-rules', text: FRAME_RULES + HIGHLIGHT_RULES }];

/** The reader's styles of the navigator's shown document, read anew for every chapter document. */
export const liveStyles = (styleDoc) => readerStyles(styleDoc);

/** A blob address of chapter `text` laid out as the navigator would show it, or null without text. */
export function chapterBlob(text, url, styleDoc) {
  if (typeof text !== 'string') return null;
  return markupUrl(chapterMarkup(prepareChapter(text), url, liveStyles(styleDoc), frameStyles()));
}
