// The document outline as the reader's table of contents: {title, page, children} entries.

export const UNTITLED = '(제목 없음)';

async function destinationPage(doc, dest) {
  try {
    const explicit = typeof dest === 'string' ? await doc.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit.length === 0) return 1;
    const target = explicit[0];
    if (Number.isInteger(target) && target >= 0) return target + 1;
    if (target && typeof target === 'object') return (await doc.getPageIndex(target)) + 1;
  } catch { /* an unresolvable destination points to the first page */ }
  return 1;
}

async function toEntries(doc, items) {
  return Promise.all((items || []).map(async (item) => {
    const entry = { title: typeof item?.title === 'string' && item.title ? item.title : UNTITLED };
    const [page, children] = await Promise.all([
      destinationPage(doc, item?.dest),
      Array.isArray(item?.items) && item.items.length ? toEntries(doc, item.items) : null,
    ]);
    entry.page = page;
    if (children) entry.children = children;
    return entry;
  }));
}

/** The outline of a pdf.js document (empty when it has none); each entry's page resolved in parallel. */
export async function loadOutline(doc) {
  return toEntries(doc, await doc.getOutline());
}
