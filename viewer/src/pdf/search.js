// Text search of a PDF: the text of every page is read once, on the first search, and kept.
import { pageText, searchPageTexts } from './rules.js';

/** The viewer's `search`: query → promise of up to 100 hits {page, snippet}. */
export function createPdfSearch(doc) {
  let texts = null;
  const readTexts = async () => {
    const out = [];
    for (let i = 1; i <= doc.numPages; i++) {
      const page = await doc.getPage(i);
      out.push(pageText((await page.getTextContent()).items));
    }
    return out;
  };
  return async (query) => {
    if (!String(query ?? '').trim()) return [];
    texts ??= readTexts().catch((e) => { texts = null; throw e; });
    return searchPageTexts(await texts, query);
  };
}
