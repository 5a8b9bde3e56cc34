// What a PDF's page tree may ask of the viewer. pdf.js's viewer makes a page view (elements and state) for
// every page as soon as it has the document, so a tree that claims ten million pages (a file of a
// kilobyte can, by naming one node as every kid) took the renderer to gigabytes and then ended it; and a
// tree whose first page cannot be reached (it leads back to itself) left the viewer waiting for that page
// for ever. Both now fail as the document's load fails.

/** The most pages a PDF may have to be shown. */
export const MAX_PDF_PAGES = 50000;

/** Fails unless the document has between 1 and `maxPages` pages and its first page can be read. */
export async function checkPageTree(doc, maxPages = MAX_PDF_PAGES) {
  const pages = doc?.numPages;
  if (!Number.isInteger(pages) || pages < 1) throw new Error(`PDF page tree: ${pages} pages`);
  if (pages > maxPages) throw new Error(`PDF page tree: ${pages} pages, more than ${maxPages}`);
  await doc.getPage(1);
}
