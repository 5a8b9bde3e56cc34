// Fixture books for the end-to-end run, as web publications the test server hands out the way the
// program's book handler does: EPUBs of the shared corpus read into a manifest and a positions list, and
// a few small generated books.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

export function readZip(file) {
  const buf = fs.readFileSync(file);
  let eocd = buf.length - 22;
  while (eocd >= 0 && buf.readUInt32LE(eocd) !== 0x06054b50) eocd--;
  if (eocd < 0) throw new Error(`${file}: no end of central directory`);
  const count = buf.readUInt16LE(eocd + 10);
  let p = buf.readUInt32LE(eocd + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    const method = buf.readUInt16LE(p + 10);
    const csize = buf.readUInt32LE(p + 20);
    const nameLen = buf.readUInt16LE(p + 28);
    const extraLen = buf.readUInt16LE(p + 30);
    const commentLen = buf.readUInt16LE(p + 32);
    const local = buf.readUInt32LE(p + 42);
    const name = buf.toString('utf8', p + 46, p + 46 + nameLen);
    const lNameLen = buf.readUInt16LE(local + 26);
    const lExtraLen = buf.readUInt16LE(local + 28);
    const start = local + 30 + lNameLen + lExtraLen;
    const raw = buf.subarray(start, start + csize);
    entries.set(name, method === 8 ? () => zlib.inflateRawSync(raw) : () => Buffer.from(raw));
    p += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

const attr = (tag, name) => {
  const m = tag.match(new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`)) || tag.match(new RegExp(`\\s${name}\\s*=\\s*'([^']*)'`));
  return m ? m[1] : undefined;
};
const decodeXml = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

/** A manifest and positions list from an EPUB's package document. */
export function epubBook(file) {
  const zip = readZip(file);
  const container = zip.get('META-INF/container.xml')().toString('utf8');
  const opfPath = attr(container.match(/<rootfile\b[^>]*>/)[0], 'full-path');
  const opfDir = opfPath.includes('/') ? opfPath.slice(0, opfPath.lastIndexOf('/') + 1) : '';
  const opf = zip.get(opfPath)().toString('utf8');
  const text = (re) => { const m = opf.match(re); return m ? decodeXml(m[1].replace(/<[^>]+>/g, '').trim()) : undefined; };
  const items = new Map();
  for (const tag of opf.match(/<item\b[^>]*>/g) || []) {
    const href = decodeURIComponent(attr(tag, 'href'));
    items.set(attr(tag, 'id'), { path: path.posix.normalize(opfDir + href), type: attr(tag, 'media-type'), props: attr(tag, 'properties') || '' });
  }
  const spineTag = opf.match(/<spine\b[^>]*>/)[0];
  const fixed = /rendition:layout"\s*>\s*pre-paginated/.test(opf);
  const readingOrder = [];
  const positions = [];
  for (const tag of opf.match(/<itemref\b[^>]*>/g) || []) {
    const item = items.get(attr(tag, 'idref'));
    if (!item) continue;
    const link = { href: encodeURI(item.path), type: item.type };
    const props = attr(tag, 'properties') || '';
    if (/page-spread-left/.test(props)) link.properties = { page: 'left' };
    if (/page-spread-right/.test(props)) link.properties = { page: 'right' };
    readingOrder.push(link);
    const size = zip.get(item.path)?.().length ?? 0;
    const n = Math.max(1, Math.floor(size / 1024));
    for (let i = 0; i < n; i++) positions.push({ href: link.href, type: item.type, locations: { progression: i / n } });
  }
  positions.forEach((p, i) => {
    p.locations.position = i + 1;
    p.locations.totalProgression = i / positions.length;
  });
  const languages = (opf.match(/<dc:language[^>]*>([^<]*)</g) || []).map((m) => m.replace(/<dc:language[^>]*>/, '').replace('<', '').trim());
  const uid = attr(opf.match(/<package\b[^>]*>/)[0], 'unique-identifier');
  const metadata = {
    conformsTo: 'https://readium.org/webpub-manifest/profiles/epub',
    title: text(/<dc:title[^>]*>([\s\S]*?)<\/dc:title>/),
    identifier: text(new RegExp(`<dc:identifier[^>]*id="${uid}"[^>]*>([\\s\\S]*?)</dc:identifier>`)),
    language: languages.length === 1 ? languages[0] : languages,
  };
  const ppd = attr(spineTag, 'page-progression-direction');
  if (ppd === 'rtl' || ppd === 'ltr') metadata.readingProgression = ppd;
  if (fixed) metadata.layout = 'fixed';
  const navItem = [...items.values()].find((i) => /\bnav\b/.test(i.props));
  const manifest = {
    '@context': 'https://readium.org/webpub-manifest/context.jsonld',
    metadata,
    links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' },
      { href: 'positions.json', type: 'application/vnd.readium.position-list+json' }],
    readingOrder,
    resources: [...items.values()].map((i) => ({ href: encodeURI(i.path), type: i.type })),
    toc: navItem ? navToc(zip.get(navItem.path)().toString('utf8'), navItem.path) : [],
  };
  return {
    manifest,
    positions: { total: positions.length, positions },
    read: (p) => zip.get(p)?.(),
    typeOf: (p) => [...items.values()].find((i) => i.path === p)?.type,
  };
}

/** The toc of an EPUB 3 navigation document: nested {title, href} links with hrefs from the package root. */
function navToc(nav, navPath) {
  const start = nav.search(/<nav\b[^>]*epub:type="[^"]*\btoc\b/);
  if (start < 0) return [];
  const body = nav.slice(start, nav.indexOf('</nav>', start));
  const dir = path.posix.dirname(navPath);
  const root = [];
  const lists = [root];
  let entry = null;
  const stack = [];
  let text = null;
  for (const m of body.matchAll(/<(\/?)(ol|li|a|span)\b([^>]*)>|([^<]+)/g)) {
    const [, close, tag, attrs, chars] = m;
    if (chars !== undefined) { if (text !== null) text += chars; continue; }
    if (tag === 'ol' && !close) lists.push(entry ? (entry.children = []) : root);
    else if (tag === 'ol') lists.pop();
    else if (tag === 'li' && !close) { stack.push(entry); entry = { title: '', href: '' }; lists[lists.length - 1].push(entry); }
    else if (tag === 'li') entry = stack.pop();
    else if (!close) {
      text = '';
      const href = attr(` ${attrs}`, 'href');
      if (href && entry) {
        const [file, frag] = decodeXml(href).split('#');
        entry.href = encodeURI(path.posix.normalize(path.posix.join(dir, decodeURIComponent(file)))) + (frag ? `#${frag}` : '');
      }
    } else if (entry && text !== null) {
      if (!entry.title) entry.title = decodeXml(text.replace(/\s+/g, ' ').trim());
      text = null;
    }
  }
  // As the native side gives them: an entry that links nowhere (a heading over its children) has no href.
  const clean = (list) => list.map((e) => ({
    title: e.title,
    ...(e.href ? { href: e.href } : {}),
    ...(e.children?.length ? { children: clean(e.children) } : {}),
  }));
  return clean(root);
}

export const xhtml = (title, body, lang = 'en', head = '', { htmlAttrs = '', bodyAttrs = '' } = {}) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="${lang}" xml:lang="${lang}"${htmlAttrs}><head><title>${title}</title>${head}</head><body${bodyAttrs}>${body}</body></html>`;

const LOREM = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. '
  + 'Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. ';

/**
 * A web publication built from named files (XHTML unless `types` names another media type) and
 * positions counted per 1024 bytes.
 */
export function generated(meta, files, types = {}) {
  const readingOrder = [];
  const positions = [];
  const typeOf = (href) => types[href] ?? 'application/xhtml+xml';
  for (const [href, content] of Object.entries(files)) {
    readingOrder.push({ href, type: typeOf(href) });
    const n = Math.max(1, Math.floor(Buffer.byteLength(content) / 1024));
    for (let i = 0; i < n; i++) positions.push({ href, type: typeOf(href), locations: { progression: i / n } });
  }
  positions.forEach((p, i) => { p.locations.position = i + 1; p.locations.totalProgression = i / positions.length; });
  return webPublication(meta, readingOrder, positions, (p) => (p in files ? Buffer.from(files[p]) : undefined), typeOf);
}

/** The record the test server hands out: manifest, positions list, and the bytes and type of a resource. */
export function webPublication(meta, readingOrder, positions, read, typeOf) {
  return {
    manifest: {
      '@context': 'https://readium.org/webpub-manifest/context.jsonld',
      metadata: { conformsTo: 'https://readium.org/webpub-manifest/profiles/epub', ...meta },
      links: [{ rel: 'self', href: 'manifest.json', type: 'application/webpub+json' },
        { href: 'positions.json', type: 'application/vnd.readium.position-list+json' }],
      readingOrder,
    },
    positions: { total: positions.length, positions },
    read,
    typeOf,
  };
}

const HEBREW = 'זהו משפט ארוך בעברית שנכתב כדי למלא את העמוד בטקסט מימין לשמאל, '
  + 'וכל מילה בו נועדה לבדוק שהקורא מדפדף קדימה ואחורה בלי לדלג על אף מסך. ';

/** Chapter `n` of a generated book: a heading and `paragraphs` paragraphs of `text`. */
const textChapter = (n, paragraphs, text = LOREM.repeat(3), lang = 'en', attrs = {}) => xhtml(`Chapter ${n}`,
  `<h1>Chapter ${n}</h1>${Array.from({ length: paragraphs }, (_, i) => `<p id="p${n}-${i}">${i} ${text}</p>`).join('')}`, lang, '', attrs);

export function generatedBooks() {
  const chapter = (n) => xhtml(`Chapter ${n}`, `<h1>Chapter ${n}</h1>${`<p>${LOREM.repeat(3)}</p>`.repeat(14)}`);
  return {
    // Read as a book, but the navigator cannot show its first item: it fails after the reader was cleared.
    unsupported: generated({ title: 'Unsupported', identifier: 'urn:test:unsupported', language: 'en' },
      { 'track.mp3': 'ID3 not really audio', 'ch.xhtml': textChapter(1, 1) }, { 'track.mp3': 'audio/mpeg' }),
    // A deep link's target far into a long chapter.
    deep: generated({ title: 'Deep links', identifier: 'urn:test:deep', language: 'en' }, {
      'intro.xhtml': xhtml('Intro', '<h1>Chapter 1</h1><p>Go <a id="inner" href="long.xhtml#p2-33">deep into the book</a>'
        + ' or to <a id="outer" href="https://example.org/">a site</a>.</p>'),
      'long.xhtml': textChapter(2, 40),
    }),
    // Right to left by its language: a short chapter between two that fill several screens, with the
    // direction on the body, nowhere, and on the root.
    hebrew: generated({ title: 'ספר בדיקה', identifier: 'urn:test:hebrew', language: 'he' }, {
      'he1.xhtml': textChapter(1, 12, HEBREW.repeat(3), 'he', { bodyAttrs: ' dir="rtl"' }),
      'he2.xhtml': textChapter(2, 1, HEBREW, 'he'),
      'he3.xhtml': textChapter(3, 30, HEBREW.repeat(3), 'he', { htmlAttrs: ' dir="rtl"' }),
    }),
    plain: generated({ title: '시험용 책', identifier: 'urn:test:plain', language: 'en' },
      { 'ch1.xhtml': chapter(1), 'ch2.xhtml': chapter(2), 'ch3.xhtml': chapter(3) }),
    broken: generated({ title: 'Broken chapters', identifier: 'urn:test:broken', language: 'en' }, {
      'empty.xhtml': '   \n',
      'bad.xhtml': '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>bad</title></head><body><p>Stray <b>unclosed tag<p>Malformed but readable</p></body></html>',
      'good.xhtml': xhtml('good', '<p>Good chapter</p>'),
    }),
    empty: generated({ title: 'Nothing', identifier: 'urn:test:empty' }, {}),
    links: generated({ title: 'Links', identifier: 'urn:test:links', language: 'en' }, {
      'l1.xhtml': xhtml('one', `<p><a id="go" href="l2.xhtml#target">To the target in chapter two</a></p>${`<p>${LOREM}</p>`.repeat(8)}`),
      'l2.xhtml': xhtml('two', `${`<p>${LOREM}</p>`.repeat(10)}<h2 id="target">The target</h2>${`<p>${LOREM}</p>`.repeat(10)}`),
    }),
    // XHTML chapters that use HTML's named entities, which the XML parser refuses.
    entities: generated({ title: 'Entities', identifier: 'urn:test:entities', language: 'en' }, {
      'e1.xhtml': xhtml('one', '<p>Nothing to find here.</p>'),
      'e2.xhtml': xhtml('two', `<p>A&nbsp;harpoon&nbsp;line lies coiled.</p>${`<p>${LOREM}</p>`.repeat(12)}`),
    }),
  };
}

export function corpusBooks(corpusDir) {
  const pick = {
    children: 'childrens-literature.epub',
    arabic: 'regime-anticancer-arabic.epub',
    vertical: 'kusamakura-japanese-vertical-writing.epub',
    fixed: 'page-blanche.epub',
    access: 'accessible_epub_3.epub',
    moby: 'moby-dick.epub',
  };
  const out = {};
  for (const [name, file] of Object.entries(pick)) out[name] = epubBook(path.join(corpusDir, 'epub', file));
  return out;
}
