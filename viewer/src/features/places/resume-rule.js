// The rule of the question whether to continue at the stored reading place, free of the page.
//
// The question is "waiting" from the end of a book's load until it can name the stored place's page, then
// "shown" until it is answered; "none" when there is no question. Only an answer ends it: a click on one
// of its buttons, or moving on while it is on screen (declining it). A move before it has been shown is no
// answer, so the reader who turns pages while a long book is still being counted keeps the stored place,
// and the question comes up as soon as it can.

export const NONE = 'none';
export const WAITING = 'waiting';
export const SHOWN = 'shown';

/** The question after the reader moves (a turn or a jump): a shown question is declined, a waiting one stays. */
export const afterMove = (question) => (question === SHOWN ? NONE : question);

/** Whether the reading place may be stored: never while a question waits or is shown. */
export const maySavePlace = (question) => question === NONE;

/**
 * The question's text for the stored place's page, or null while that page cannot be named yet. The page
 * is an estimate ("≈") until every chapter's screens are counted.
 */
export function questionText(page, known) {
  if (!(page >= 1)) return null;
  return `마지막으로 읽던 ${known ? '' : '≈'}${page}쪽 근처에서 이어볼까요?`;
}
