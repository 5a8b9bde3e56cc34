// Writes the generated books the comparison adds to the corpus, into the folder given as the first
// argument (made at run time, never kept): books of many chapters, a fixed-layout book of large PNG pages
// and one chapter of 200 MiB stored XHTML. Prints the paths of the books, one a line.
//
//   node make-books.js DIR [--small]    (--small: sizes cut down, for a quick look)
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const MiB = 1024 * 1024;

// A ZIP written entry by entry; `data` is a Buffer, or {size, fill(offset, length) -> Buffer} for an
// entry too large to hold (always stored).
class ZipWriter {
  constructor(file) {
    this.fd = fs.openSync(file, 'w');
    this.offset = 0;
    this.central = [];
  }

  write(buf) {
    fs.writeSync(this.fd, buf);
    this.offset += buf.length;
  }

  add(name, data, { deflate = true } = {}) {
    const nameBytes = Buffer.from(name, 'utf8');
    const streamed = !Buffer.isBuffer(data);
    const size = streamed ? data.size : data.length;
    let crc = 0;
    if (streamed) {
      for (let at = 0; at < size; at += 8 * MiB) crc = zlib.crc32(data.fill(at, Math.min(8 * MiB, size - at)), crc);
    } else {
      crc = zlib.crc32(data);
    }
    const packed = !streamed && deflate ? zlib.deflateRawSync(data, { level: 6 }) : null;
    const method = packed ? 8 : 0;
    const compressed = packed ? packed.length : size;
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(0x0800, 6); // names are UTF-8
    header.writeUInt16LE(method, 8);
    header.writeUInt16LE(0x21, 12); // 1980-01-01
    header.writeUInt32LE(crc >>> 0, 14);
    header.writeUInt32LE(compressed, 18);
    header.writeUInt32LE(size, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const localOffset = this.offset;
    this.write(header);
    this.write(nameBytes);
    if (packed) this.write(packed);
    else if (!streamed) this.write(data);
    else for (let at = 0; at < size; at += 8 * MiB) this.write(data.fill(at, Math.min(8 * MiB, size - at)));

    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(0x0800, 8);
    entry.writeUInt16LE(method, 10);
    entry.writeUInt16LE(0x21, 14);
    entry.writeUInt32LE(crc >>> 0, 16);
    entry.writeUInt32LE(compressed, 20);
    entry.writeUInt32LE(size, 24);
    entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE(localOffset, 42);
    this.central.push(entry, nameBytes);
  }

  close() {
    const start = this.offset;
    const directory = Buffer.concat(this.central);
    this.write(directory);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0);
    end.writeUInt16LE(this.central.length / 2, 8);
    end.writeUInt16LE(this.central.length / 2, 10);
    end.writeUInt32LE(directory.length, 12);
    end.writeUInt32LE(start, 16);
    this.write(end);
    fs.closeSync(this.fd);
  }
}

const CONTAINER = '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/></rootfiles></container>';

function opf({ title, items, spine, fixed = false }) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">urn:example:${title}</dc:identifier><dc:title>${title}</dc:title><dc:language>en</dc:language>
<meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>${fixed ? '<meta property="rendition:layout">pre-paginated</meta>' : ''}</metadata>
<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>${items.join('')}</manifest>
<spine>${spine.join('')}</spine></package>`;
}

function nav(names) {
  const list = names.map((n, i) => `<li><a href="${n}">Chapter ${i + 1}</a></li>`).join('');
  return `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body><nav epub:type="toc"><ol>${list}</ol></nav></body></html>`;
}

const HEAD = '<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body>';
const TAIL = '</body></html>';
const PARAGRAPH = '<p>It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of foolishness.</p>\n';

// `size` bytes of whole paragraphs, padded with blanks at both ends (room for the document's head and tail).
function paragraphs(size) {
  const count = Math.floor((size - 512) / PARAGRAPH.length);
  const text = PARAGRAPH.repeat(count);
  const before = ' '.repeat(256);
  return Buffer.from(before + text + ' '.repeat(size - before.length - text.length));
}

// An XHTML chapter of exactly `size` bytes.
function chapter(size) {
  const out = paragraphs(size);
  Buffer.from(HEAD).copy(out);
  Buffer.from(TAIL).copy(out, size - TAIL.length);
  return out;
}

function chaptersBook(file, count, bytesPerChapter) {
  const zip = new ZipWriter(file);
  zip.add('mimetype', Buffer.from('application/epub+zip'), { deflate: false });
  zip.add('META-INF/container.xml', Buffer.from(CONTAINER));
  const names = Array.from({ length: count }, (_, i) => `c${String(i + 1).padStart(5, '0')}.xhtml`);
  zip.add('OEBPS/package.opf', Buffer.from(opf({
    title: path.basename(file, '.epub'),
    items: names.map((n, i) => `<item id="c${i}" href="${n}" media-type="application/xhtml+xml"/>`),
    spine: names.map((_, i) => `<itemref idref="c${i}"/>`),
  })));
  zip.add('OEBPS/nav.xhtml', Buffer.from(nav(names)));
  const text = chapter(bytesPerChapter);
  for (const n of names) zip.add(`OEBPS/${n}`, text);
  zip.close();
}

// Fixed layout whose pages are PNG images in the reading order, each `bytesPerPage` bytes (stored).
function imagePagesBook(file, pages, bytesPerPage) {
  const zip = new ZipWriter(file);
  zip.add('mimetype', Buffer.from('application/epub+zip'), { deflate: false });
  zip.add('META-INF/container.xml', Buffer.from(CONTAINER));
  const names = Array.from({ length: pages }, (_, i) => `p${i + 1}.png`);
  zip.add('OEBPS/package.opf', Buffer.from(opf({
    title: path.basename(file, '.epub'),
    items: names.map((n, i) => `<item id="p${i}" href="${n}" media-type="image/png"/>`),
    spine: names.map((_, i) => `<itemref idref="p${i}"/>`),
    fixed: true,
  })));
  zip.add('OEBPS/nav.xhtml', Buffer.from(nav(names)));
  const png = Buffer.alloc(bytesPerPage);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(png);
  for (let i = 8; i < png.length; i++) png[i] = (i * 2654435761) >>> 24; // incompressible enough
  for (const n of names) zip.add(`OEBPS/${n}`, png, { deflate: false });
  zip.close();
}

// One chapter of `size` bytes, stored: the package stays small to read, the chapter is large.
function storedChapterBook(file, size) {
  const zip = new ZipWriter(file);
  zip.add('mimetype', Buffer.from('application/epub+zip'), { deflate: false });
  zip.add('META-INF/container.xml', Buffer.from(CONTAINER));
  zip.add('OEBPS/package.opf', Buffer.from(opf({
    title: path.basename(file, '.epub'),
    items: ['<item id="c0" href="c.xhtml" media-type="application/xhtml+xml"/>'],
    spine: ['<itemref idref="c0"/>'],
  })));
  zip.add('OEBPS/nav.xhtml', Buffer.from(nav(['c.xhtml'])));
  // Whole blocks of paragraphs; the head and tail land on the blank padding of the first and last block.
  const block = paragraphs(MiB);
  const fill = (at, length) => {
    const out = Buffer.alloc(length);
    for (let o = 0; o < length; o += MiB) block.copy(out, o, 0, Math.min(MiB, length - o));
    if (at === 0) Buffer.from(HEAD).copy(out);
    if (at + length === size) Buffer.from(TAIL).copy(out, length - TAIL.length);
    return out;
  };
  zip.add('OEBPS/c.xhtml', { size, fill });
  zip.close();
}

function main() {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node make-books.js DIR [--small]');
    process.exit(2);
  }
  const small = process.argv.includes('--small');
  fs.mkdirSync(dir, { recursive: true });
  const books = [
    // 33 positions a chapter: 33,000 in all, as many as a long novel.
    ['chapters-1000.epub', (f) => chaptersBook(f, small ? 100 : 1000, 33 * 1024 + 100)],
    ['chapters-10000.epub', (f) => chaptersBook(f, small ? 1000 : 10000, 2 * 1024 + 100)],
    // About 26,000 positions from the byte size of nine images.
    ['png-pages-9.epub', (f) => imagePagesBook(f, 9, small ? 64 * 1024 : 2890 * 1024)],
    ['stored-chapter-200mib.epub', (f) => storedChapterBook(f, small ? 2 * MiB : 200 * MiB)],
  ];
  for (const [name, make] of books) {
    const file = path.join(dir, name);
    make(file);
    console.log(file);
  }
}

main();
