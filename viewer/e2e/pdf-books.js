// PDF books for the end-to-end run: small PDFs written here (text pages, a link, Korean text in a font
// the file does not embed), the corpus PDFs, and large files grown from a small one in a temporary
// folder, served like the program serves a PDF (one reading-order item "publication.pdf").
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** A PDF of the given objects (bodies without "obj"/"endobj"); object 1 is the catalog. */
export function writePdf(objects) {
  const parts = ['%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'];
  const offsets = [];
  let length = Buffer.byteLength(parts[0], 'latin1');
  objects.forEach((body, i) => {
    offsets.push(length);
    const text = `${i + 1} 0 obj\n${body}\nendobj\n`;
    parts.push(text);
    length += Buffer.byteLength(text, 'latin1');
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`,
    ...offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`)].join('');
  parts.push(`${xref}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`);
  return Buffer.from(parts.join(''), 'latin1');
}

const stream = (content, dict = '') => `<< /Length ${Buffer.byteLength(content, 'latin1')} ${dict}>>\nstream\n${content}\nendstream`;
const escapeText = (s) => s.replace(/[\\()]/g, (c) => `\\${c}`);

/**
 * Pages of text lines in Helvetica (a standard font the file does not embed); `links` puts a link to
 * an address on page 1; `outline` adds entries [title, page index] (one without a title).
 */
export function textPdf(pages, { link, outline } = {}) {
  const objs = ['', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  pages.forEach((lines, i) => {
    const pageNo = objs.length + 1;
    const content = `BT /F1 18 Tf 72 720 Td 22 TL ${lines.map((l) => `(${escapeText(l)}) '`).join(' ')} ET`;
    const annots = link && i === 0 ? ` /Annots [${pageNo + 2} 0 R]` : '';
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageNo + 1} 0 R${annots} >>`);
    objs.push(stream(content));
    if (annots) objs.push(`<< /Type /Annot /Subtype /Link /Rect [72 690 300 725] /Border [0 0 0] /A << /S /URI /URI (${link}) >> >>`);
    kids.push(pageNo);
  });
  let outlineRef = '';
  if (outline?.length) {
    const root = objs.length + 1;
    const first = root + 1;
    objs.push(`<< /Type /Outlines /First ${first} 0 R /Last ${first + outline.length - 1} 0 R /Count ${outline.length} >>`);
    outline.forEach(([title, page], i) => {
      const me = first + i;
      const links = [i > 0 ? `/Prev ${me - 1} 0 R` : '', i < outline.length - 1 ? `/Next ${me + 1} 0 R` : ''].join(' ');
      objs.push(`<< /Title (${escapeText(title)}) /Parent ${root} 0 R ${links} /Dest [${kids[page]} 0 R /Fit] >>`);
    });
    outlineRef = ` /Outlines ${root} 0 R`;
  }
  objs[0] = `<< /Type /Catalog /Pages 2 0 R${outlineRef} >>`;
  objs[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  return writePdf(objs);
}

/** One page of Korean text in a CID font the file does not embed: drawn only through the shipped CMaps. */
export function koreanPdf(text) {
  const hex = Buffer.from(text, 'utf16le').swap16().toString('hex').toUpperCase();
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 400] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    stream(`BT /F1 36 Tf 72 300 Td <${hex}> Tj ET`),
    '<< /Type /Font /Subtype /Type0 /BaseFont /HYSMyeongJo-Medium /Encoding /UniKS-UCS2-H /DescendantFonts [6 0 R] >>',
    '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HYSMyeongJo-Medium /CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 1 >> /FontDescriptor 7 0 R >>',
    '<< /Type /FontDescriptor /FontName /HYSMyeongJo-Medium /Flags 6 /FontBBox [0 -148 1001 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 60 >>',
  ]);
}

/** One page of text carrying an ink annotation of its own (with its appearance), as a drawing tool would save it. */
export function ownInkPdf() {
  const ap = '2 w 0 0 1 RG 100 500 m 300 600 l S';
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [6 0 R] >>',
    stream('BT /F1 18 Tf 72 720 Td (A page with its own drawing) Tj ET'),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Type /Annot /Subtype /Ink /Rect [90 490 310 610] /InkList [[100 500 300 600]] /C [0 0 1] /BS << /W 2 >> /F 4 /AP << /N 7 0 R >> >>',
    stream(ap, '/Type /XObject /Subtype /Form /BBox [90 490 310 610] '),
  ]);
}

/**
 * One page of text carrying a note of its own: a free-text annotation in 14 pt ("Own note", without an
 * appearance, which pdf.js draws from its text) and a sticky note with the icon named `icon` (none:
 * the default "Note").
 */
export function ownNotesPdf({ icon } = {}) {
  const name = icon ? ` /Name /${icon}` : '';
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [6 0 R 7 0 R] >>',
    stream('BT /F1 18 Tf 72 720 Td (A page with its own notes) Tj ET'),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Type /Annot /Subtype /FreeText /Rect [100 560 320 600] /Contents (Own note) /DA (/Helv 14 Tf 0 0 1 rg) /F 4 >>',
    `<< /Type /Annot /Subtype /Text /Rect [400 600 424 624] /Contents (Sticky words)${name} /F 4 >>`,
  ]);
}

// A 16 × 16 JPEG 2000 codestream: red left half, blue right half.
const JPX_SQUARE = '/0//UQAvAAAAAAAQAAAAEAAAAAAAAAAAAAAAEAAAABAAAAAAAAAAAAADBwEBBwEBBwEB/1IADAAAAAEBAAQEAAH/XAAEQED/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAC8AAH/k8fU4BFQVK/cukADCPMU4j7lNEfcpoj7lNEfcpoj7lNEgxyNcAAAAAYRrD7H6KcI+5TRH3KaI+5TRH3KaJCRLOAMI8xTiPuU0R9ymiPuU0R9ymiPuU0R9ymiPuU0R9ymiPuU0R9ymiPuU0R9ymiPuU0R/3/fgKg7uQ8r+eZkJCWzk0FAAAAAwkJf/3/fgQAUAFsZCq6u4Uf+Py9pXIrQAAAAYSEvqjqAAAAAAYSEv//Z';

/** One page with a JPEG 2000 picture, which pdf.js decodes with its WebAssembly decoder. */
export function jpxPdf() {
  const jpx = Buffer.from(JPX_SQUARE, 'base64').toString('latin1');
  return writePdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>',
    stream('q 200 0 0 200 50 50 cm /Im1 Do Q'),
    stream(jpx, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode '),
  ]);
}

/**
 * A copy of `small` grown to at least `bytes` by an update that appends one unreferenced stream: the
 * pages stay where they were, at the start of a file that is now mostly padding.
 */
export function grownPdf(small, bytes, file) {
  const tail = small.subarray(Math.max(0, small.length - 2048)).toString('latin1');
  const prev = Number(/startxref\s+(\d+)\s+%%EOF\s*$/.exec(tail)[1]);
  // The trailer sits before startxref (classic table) or in the cross-reference stream's dictionary.
  const dicts = `${tail} ${small.subarray(prev, Math.min(small.length, prev + 4096)).toString('latin1')}`;
  const root = /\/Root\s+(\d+\s+\d+)\s+R/.exec(dicts)[1];
  const size = Number(/\/Size\s+(\d+)/.exec(dicts)[1]);
  const padding = Math.max(0, bytes - small.length);
  const fd = fs.openSync(file, 'w');
  try {
    fs.writeSync(fd, small);
    const objStart = small.length + 1;
    const open = `\n${size} 0 obj\n<< /Length ${padding} >>\nstream\n`;
    fs.writeSync(fd, Buffer.from(open, 'latin1'));
    const block = Buffer.alloc(4 * 1024 * 1024, 0x20);
    for (let left = padding; left > 0; left -= block.length) fs.writeSync(fd, block, 0, Math.min(left, block.length));
    const xrefAt = small.length + Buffer.byteLength(open, 'latin1') + padding + Buffer.byteLength('\nendstream\nendobj\n', 'latin1');
    fs.writeSync(fd, Buffer.from(`\nendstream\nendobj\nxref\n0 1\n0000000000 65535 f \n${size} 1\n${String(objStart).padStart(10, '0')} 00000 n \n`
      + `trailer\n<< /Size ${size + 1} /Root ${root} R /Prev ${prev} >>\nstartxref\n${xrefAt}\n%%EOF\n`, 'latin1'));
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

/** A book whose one reading-order item is the PDF; `log` records every request for the file. */
export function pdfBook(name, source, { identifier, noRanges = false } = {}) {
  const log = [];
  let bytes = Buffer.isBuffer(source) ? source : null;
  const read = () => { bytes ??= fs.readFileSync(source); return bytes; };
  return {
    log,
    noRanges,
    manifest: {
      '@context': 'https://readium.org/webpub-manifest/context.jsonld',
      metadata: { title: name, identifier: identifier ?? `urn:pdf:${name}` },
      links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' }],
      readingOrder: [{ href: 'publication.pdf', type: 'application/pdf', title: name }],
    },
    positions: { total: 0, positions: [] },
    read: (p) => (p === 'publication.pdf' ? read() : undefined),
    typeOf: () => 'application/pdf',
  };
}

export function pdfBooks(corpusDir) {
  const corpus = (f) => path.join(corpusDir, 'pdf', f);
  const words = (n) => Array.from({ length: n }, (_, i) => [`Page ${i + 1} heading`, `needle A.B on page ${i + 1}`, 'AxB is not the needle']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-pdf-'));
  const small = fs.readFileSync(corpus('compressed.tracemonkey-pldi-09.pdf'));
  return {
    tmp,
    books: {
      tracemonkey: pdfBook('tracemonkey', corpus('compressed.tracemonkey-pldi-09.pdf')),
      outline: pdfBook('outline', corpus('nested_outline.pdf')),
      japanese: pdfBook('japanese', corpus('issue6387.pdf')),
      password: pdfBook('password', corpus('issue6010_1.pdf')),
      corrupt: pdfBook('corrupt', Buffer.from('%PDF-1.7\nthis is not a PDF at all\n%%EOF\n')),
      korean: pdfBook('korean', koreanPdf('한국어 문서 시험')),
      jpx: pdfBook('jpx', jpxPdf()),
      ownink: pdfBook('ownink', ownInkPdf()),
      pages: pdfBook('pages', textPdf(words(120), { link: 'https://example.com/', outline: [['First', 0], ['', 4], ['Last', 119]] })),
      norange: pdfBook('norange', textPdf(words(3)), { noRanges: true }),
      ten: pdfBook('ten', grownPdf(small, 10 * 1024 * 1024, path.join(tmp, 'ten.pdf'))),
      large: pdfBook('large', grownPdf(small, 101 * 1024 * 1024, path.join(tmp, 'large.pdf'))),
    },
  };
}
