// Big books made in code for benchmarks and tests of long books (nothing is written to disk here):
// EPUBs of many chapters of ordinary English prose, the same bytes on every run for the same options.
//
//   import { bigEpub } from './big-books.mjs';
//   const bytes = bigEpub({ chapters: 2000 });                       // a long serial of mid-sized chapters
//   const bytes = bigEpub({ chapters: 10000, paragraphs: [1, 4] });  // ten thousand small chapters
import { makeEpub } from '../e2e/epub-writer.js';
import { randomOf } from '../test/support/hostile-markup.js';

const WORDS = (
  'the sea ship whale harbour captain morning evening water wind sail rope deck island shore storm light '
  + 'voice letter road town window door house garden river bridge winter summer mountain valley forest '
  + 'stranger friend brother sister mother father child teacher doctor sailor merchant soldier farmer '
  + 'quiet long old young dark bright cold warm heavy slow sudden strange small great distant careful '
  + 'walked turned looked waited spoke listened remembered carried opened closed followed answered '
  + 'found lost kept left began watched crossed thought believed wondered heard saw knew felt'
).split(' ');
const LINKS = ['and', 'but', 'while', 'because', 'though', 'until', 'when', 'as'];

function sentence(rand) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const clause = () => Array.from({ length: 4 + Math.floor(rand() * 7) }, () => pick(WORDS)).join(' ');
  const text = rand() < 0.5 ? clause() : `${clause()}, ${pick(LINKS)} ${clause()}`;
  return `${text[0].toUpperCase()}${text.slice(1)}.`;
}

function paragraph(rand) {
  return `<p>${Array.from({ length: 2 + Math.floor(rand() * 6) }, () => sentence(rand)).join(' ')}</p>`;
}

/**
 * An EPUB 3 of `chapters` chapters ("Chapter 1" …), each of a heading and between `paragraphs[0]` and
 * `paragraphs[1]` paragraphs of prose (a paragraph holds 2–7 sentences). `seed` picks other text of the
 * same shape; `identifier` and `title` default to names made of the chapter count. Entries are deflated.
 */
export function bigEpub({
  chapters, paragraphs = [4, 16], seed = 29, title = `${chapters} chapters`, identifier = `urn:bench:big-${chapters}`,
}) {
  const rand = randomOf(seed);
  const files = {};
  const width = String(chapters).length;
  for (let i = 1; i <= chapters; i++) {
    const n = paragraphs[0] + Math.floor(rand() * (paragraphs[1] - paragraphs[0] + 1));
    files[`chapter-${String(i).padStart(width, '0')}.xhtml`] = `<h1>Chapter ${i}</h1>${Array.from({ length: n }, () => paragraph(rand)).join('')}`;
  }
  return makeEpub({ title, lang: 'en', identifier, chapters: files, deflate: true });
}

/** The two long books of the benchmarks: about two thousand chapters, and ten thousand small ones. */
export const longSerial = () => bigEpub({ chapters: 2014, paragraphs: [10, 30], identifier: 'urn:bench:serial-2014' });
export const tenThousand = () => bigEpub({ chapters: 10000, paragraphs: [1, 4], identifier: 'urn:bench:small-10000' });
