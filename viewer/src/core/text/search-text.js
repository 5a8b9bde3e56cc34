// The text a search reads of a document: its text as the line reads, without the readings that ruby
// annotations set above it (rt, and the rp brackets shown where ruby is not laid out). "山路を登りながら"
// written with furigana over 山路 is then found as it stands, and its hit still maps back to the text
// nodes, reading included, that the marks cover.

const RUBY_READING = new Set(['rt', 'rp']);

const isReading = (node) => node.nodeType === 1 && RUBY_READING.has(node.localName);

const hasReadings = (root) => !!root.querySelector?.('rt, rp');

/** The text nodes under `root` in document order, those inside ruby readings left out. */
export function searchTextNodes(root) {
  const nodes = [];
  if (!root) return nodes;
  const doc = root.ownerDocument ?? root;
  const readings = hasReadings(root);
  const walker = doc.createTreeWalker(root, readings ? 1 | 4 | 8 : 4 | 8 /* (elements,) text, CDATA */);
  for (let n = walker.nextNode(); n;) {
    if (n.nodeType !== 1) nodes.push(n);
    if (!isReading(n)) {
      n = walker.nextNode();
      continue;
    }
    // Past the reading and everything in it.
    n = null;
    while (!n && walker.currentNode !== root) n = walker.nextSibling() ?? (walker.parentNode(), null);
  }
  return nodes;
}

/** The searched text of `root`: its text content without ruby readings (its text content when it has none). */
export function searchableText(root) {
  if (!root) return '';
  if (!hasReadings(root)) return root.textContent ?? '';
  return searchTextNodes(root).map((n) => n.data).join('');
}
