// The worker that reads chapters for the page. Every read costs the thread that asks for it: the request,
// the answer's arrival and the reading of its body. Searching or measuring a book of thousands of chapters
// asks for them all, many at once; here those costs stay off the page's thread, which is left to parse
// and lay out.
import { answerReads } from './read-answers.js';

answerReads(self);
