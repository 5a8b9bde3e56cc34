// A small EPUB made in code (stored entries, mimetype first) for runs that need a book the corpus lacks,
// such as chapters whose file names are Korean.
import { storedZip } from './media-books.js';

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

/**
 * An EPUB 3 of `chapters` ({file name under OEBPS/: body markup, or {doc, type}: the whole document as
 * it stands and its media type (XHTML when not given), or {deflated, crc, size}: a whole document packed
 * beforehand}) with a title and a language; `deflate` packs its entries (a chapter of megabytes of
 * repeated markup then takes a few kilobytes).
 */
export function makeEpub({ title, lang = 'ko', identifier, chapters, deflate = false }) {
  const names = Object.keys(chapters);
  const typeOf = (n) => (typeof chapters[n] === 'object' && chapters[n].type) || 'application/xhtml+xml';
  const items = names.map((n, i) => `<item id="c${i}" href="${esc(encodeURI(n))}" media-type="${typeOf(n)}"/>`).join('');
  const spine = names.map((_, i) => `<itemref idref="c${i}"/>`).join('');
  const nav = `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>${esc(title)}</title></head><body><nav epub:type="toc"><ol>${names.map((n) => `<li><a href="${esc(encodeURI(n))}">${esc(n)}</a></li>`).join('')}</ol></nav></body></html>`;
  const opf = `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">${esc(identifier)}</dc:identifier><dc:title>${esc(title)}</dc:title><dc:language>${lang}</dc:language>
<meta property="dcterms:modified">2024-01-01T00:00:00Z</meta></metadata>
<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>${items}</manifest><spine>${spine}</spine></package>`;
  const chapterDoc = (n) => (typeof chapters[n] === 'object' ? chapters[n].doc : `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" lang="${lang}" xml:lang="${lang}"><head><title>${esc(n)}</title></head><body>${chapters[n]}</body></html>`);
  const entries = [
    ['mimetype', 'application/epub+zip'],
    ['META-INF/container.xml', '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'],
    ['OEBPS/package.opf', opf],
    ['OEBPS/nav.xhtml', nav],
    ...names.map((n) => [`OEBPS/${n}`, null]),
  ];
  const bytes = (n) => (chapters[n]?.deflated ? chapters[n] : Buffer.from(chapterDoc(n), 'utf8'));
  return storedZip(Object.fromEntries(entries.map(([name, text]) => [name, name.startsWith('OEBPS/') && names.includes(name.slice(6)) ? bytes(name.slice(6)) : Buffer.from(text, 'utf8')])), { deflate });
}
