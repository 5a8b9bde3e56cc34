// Books for the read-aloud runs: generated web publications for the built page and a small EPUB of short
// Korean sentences for the program with its test voice.
import { generated, xhtml } from './books.js';
import { storedZip } from './media-books.js';

const LOREM = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. '
  + 'Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. ';

/** Generated books of the read-aloud run: two English chapters (the first fills a few screens) and two Korean ones. */
export const speechBooks = () => ({
  speech: generated({ title: 'Read aloud', identifier: 'urn:test:speech', language: 'en' }, {
    's1.xhtml': xhtml('One', `<h1>Chapter 1</h1>${Array.from({ length: 16 }, (_, i) => `<p>${i}. ${LOREM.repeat(3)}</p>`).join('')}`),
    's2.xhtml': xhtml('Two', '<h1>Chapter 2</h1><p>Roses are red<br/>violets are blue</p><script>var never = "read aloud";</script><p>Short one. The end.</p>'),
  }),
  'speech-ko': generated({ title: '읽어주기', identifier: 'urn:test:speech-ko', language: 'ko' }, {
    'k1.xhtml': xhtml('첫째', '<h1>첫째 장</h1><p>안녕하세요. 반갑습니다! 오늘은 날씨가 좋네요.</p>', 'ko'),
    'k2.xhtml': xhtml('둘째', '<p>둘째 장입니다。마지막 문장.</p>', 'ko'),
  }),
});

/** A small EPUB of short Korean sentences (the test voice speaks an eighth of a second per character). */
export function koreanEpub() {
  const chapter = (title, body) => Buffer.from(`<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="ko" xml:lang="ko"><head><title>${title}</title></head><body>${body}</body></html>`);
  return storedZip({
    mimetype: Buffer.from('application/epub+zip'),
    'META-INF/container.xml': Buffer.from(`<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`),
    'OEBPS/content.opf': Buffer.from(`<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">urn:test:read-aloud-ko</dc:identifier><dc:title>읽어주기 시험</dc:title><dc:language>ko</dc:language>
<meta property="dcterms:modified">2024-01-01T00:00:00Z</meta></metadata>
<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/><item id="c2" href="c2.xhtml" media-type="application/xhtml+xml"/></manifest>
<spine><itemref idref="c1"/><itemref idref="c2"/></spine></package>`),
    'OEBPS/nav.xhtml': chapter('차례', '<nav xmlns:epub="http://www.idpf.org/2007/ops" epub:type="toc"><ol><li><a href="c1.xhtml">하나</a></li><li><a href="c2.xhtml">둘</a></li></ol></nav>'),
    'OEBPS/c1.xhtml': chapter('하나', '<p>안녕. 반가워요!</p><p>좋은 날.</p>'),
    'OEBPS/c2.xhtml': chapter('둘', '<p>끝이에요.</p>'),
  });
}
