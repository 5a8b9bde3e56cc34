// Audiobooks and image sequences for the end-to-end runs, made in code: PNG pages, a long WAV track,
// audiobooks from the corpus DAISY book's MP3 files, and stored ZIP packages (LPF, web publication,
// DAISY) for the program's library.
import path from 'node:path';
import zlib from 'node:zlib';
import { readZip } from './books.js';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  // node's own where it has one: the hostile books hold entries of tens of megabytes.
  if (typeof zlib.crc32 === 'function') return zlib.crc32(buf) >>> 0;
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

/** A w×h RGB page of one colour with `bars` white bars across it, so pages tell apart at a glance. */
export function pagePng(w, h, [r, g, b], bars) {
  const rows = [];
  const band = Math.floor(h / (2 * bars + 1));
  for (let y = 0; y < h; y++) {
    const bar = Math.floor(y / band) % 2 === 1 && Math.floor(y / band) < 2 * bars + 1;
    const row = Buffer.alloc(1 + w * 3);
    for (let x = 0; x < w; x++) row.set(bar && x > w / 8 && x < (7 * w) / 8 ? [250, 250, 250] : [r, g, b], 1 + x * 3);
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), pngChunk('IEND', Buffer.alloc(0))]);
}

/** Mono 16-bit PCM at 8 kHz: a quiet tone, `seconds` long (about 16 kB a second). */
export function toneWav(seconds) {
  const rate = 8000;
  const n = Math.round(seconds * rate);
  const out = Buffer.alloc(44 + n * 2);
  out.write('RIFF', 0, 'ascii');
  out.writeUInt32LE(36 + n * 2, 4);
  out.write('WAVEfmt ', 8, 'ascii');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'ascii');
  out.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) out.writeInt16LE(Math.round(800 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return out;
}

/**
 * A ZIP archive of stored entries ({name: bytes}), as book packages keep audio and images; with `deflate`,
 * every entry but the mimetype is deflated (a small file that inflates to much, as hostile books are).
 */
export function storedZip(files, { deflate = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, value] of Object.entries(files)) {
    const nameBuf = Buffer.from(name, 'utf8');
    // An entry deflated beforehand comes as {deflated, crc, size}.
    const ready = value?.deflated ? value : null;
    const data = ready ? null : value;
    const crc = ready ? ready.crc : crc32(data);
    const packed = !!ready || (deflate && name !== 'mimetype');
    const body = ready ? ready.deflated : packed ? zlib.deflateRawSync(data, { level: 9 }) : data;
    const size = ready ? ready.size : data.length;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(packed ? 8 : 0, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(packed ? 8 : 0, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(size, 24);
    central.writeUInt16LE(nameBuf.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBuf, body);
    centrals.push(central, nameBuf);
    offset += 30 + nameBuf.length + body.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

const COLOURS = [[200, 60, 60], [60, 150, 70], [60, 90, 200], [190, 150, 40], [130, 70, 170]];

/** Image pages p1.png … pN.png. */
export function comicPages(n = 4) {
  const pages = {};
  for (let i = 1; i <= n; i++) pages[`p${i}.png`] = pagePng(600, 800, COLOURS[(i - 1) % COLOURS.length], i);
  return pages;
}

/** A web publication of images, as the program's book handler serves it. */
export function imageSequence({ id, title, rtl = false, n = 4 }) {
  const pages = comicPages(n);
  const metadata = { title, identifier: id };
  if (rtl) metadata.readingProgression = 'rtl';
  return served({
    '@context': 'https://readium.org/webpub-manifest/context.jsonld',
    metadata,
    links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' }],
    readingOrder: Object.keys(pages).map((href) => ({ href, type: 'image/png' })),
  }, pages);
}

const DAISY = 'dontworrybehappy-202.zip';

/** The MP3 files of the corpus DAISY book, by file name. */
export function daisyMp3s(corpusDir) {
  const zip = readZip(path.join(corpusDir, 'daisy', DAISY));
  const out = {};
  for (const [name, read] of zip) if (name.endsWith('.mp3')) out[path.posix.basename(name)] = read();
  return out;
}

/** An audiobook web publication: a few DAISY MP3 tracks with titles and durations, then a long tone. */
export function audiobook(corpusDir, { id = 'urn:test:audiobook', title = '시험용 오디오북', toneSeconds = 600 } = {}) {
  const mp3 = daisyMp3s(corpusDir);
  const files = {
    'audio/speechgen0001.mp3': mp3['speechgen0001.mp3'],
    'audio/speechgen0002.mp3': mp3['speechgen0002.mp3'],
    'audio/tone.wav': toneWav(toneSeconds),
  };
  const readingOrder = [
    { href: 'audio/speechgen0001.mp3', type: 'audio/mpeg', title: '첫째 트랙', duration: 19 },
    { href: 'audio/speechgen0002.mp3', type: 'audio/mpeg', title: '둘째 트랙' },
    { href: 'audio/tone.wav', type: 'audio/wav', title: '긴 트랙', duration: toneSeconds },
  ];
  return served({
    '@context': 'https://readium.org/webpub-manifest/context.jsonld',
    metadata: { title, identifier: id },
    links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' }],
    readingOrder,
  }, files);
}

function served(manifest, files) {
  return {
    manifest,
    files,
    positions: { total: 0, positions: [] },
    read: (p) => files[p],
    typeOf: (p) => manifest.readingOrder.find((i) => i.href === p)?.type,
  };
}

const isoDuration = (s) => `PT${Math.floor(s / 60)}M${s % 60}S`;

/** The same audiobook as an LPF package (publication.json, W3C audiobook profile). */
export function audiobookLpf(book) {
  const publication = {
    '@context': ['https://schema.org', 'https://www.w3.org/ns/pub-context'],
    conformsTo: 'https://www.w3.org/TR/audiobooks/',
    type: 'Audiobook',
    name: book.manifest.metadata.title,
    id: book.manifest.metadata.identifier,
    readingOrder: book.manifest.readingOrder.map((i) => {
      const entry = { url: i.href, encodingFormat: i.type };
      if (i.title) entry.name = i.title;
      if (i.duration !== undefined) entry.duration = isoDuration(i.duration);
      return entry;
    }),
  };
  return storedZip({ 'publication.json': Buffer.from(JSON.stringify(publication)), ...book.files });
}

/** A packaged web publication (manifest.json at the root) of a served book. */
export function webpubPackage(book) {
  return storedZip({ 'manifest.json': Buffer.from(JSON.stringify(book.manifest)), ...book.files });
}

/**
 * The corpus DAISY 2.02 book without its text: the SMIL files keep only their audio clips, so the book
 * is a talking book of audio alone.
 */
export function audioOnlyDaisy(corpusDir) {
  const zip = readZip(path.join(corpusDir, 'daisy', DAISY));
  const files = {};
  for (const [name, read] of zip) {
    if (name.endsWith('content.html')) continue;
    let data = read();
    if (name.endsWith('.smil')) data = Buffer.from(data.toString('utf8').replace(/<text\b[^>]*\/>|<text\b[^>]*>[\s\S]*?<\/text>/g, ''));
    files[name] = data;
  }
  return storedZip(files);
}
