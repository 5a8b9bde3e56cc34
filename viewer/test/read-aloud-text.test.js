import { describe, it, expect } from 'vitest';
import { splitSentences, splitLongSentence } from '../src/features/read-aloud/sentences.js';
import { readableNodes, readFrameText, frameLanguage } from '../src/features/read-aloud/frame-text.js';
import {
  chooseVoice, choosePlayerVoice, voiceFitsLanguage, nativeVoicesOf, migratedVoiceName, clampRate, rateLabel,
  selectedVoiceValue, voiceSubline, progressText, formatVoiceSize,
} from '../src/features/read-aloud/voices.js';
import { screensAcross, screensDown } from '../src/features/read-aloud/frames.js';

const texts = (text, limit) => splitSentences(text, limit).map((s) => s.text);

describe('splitSentences', () => {
  it.each([
    ['an abbreviation does not end a sentence', 'Dr. Kim left. He ran.', ['Dr. Kim left.', 'He ran.']],
    ['a decimal point does not', '3.14 is pi.', ['3.14 is pi.']],
    ['a lone initial does not', 'J. R. Smith came. Then U.S. troops.', ['J. R. Smith came.', 'Then U.S. troops.']],
    ['a CJK terminator ends even when glued', '그는 웃었다。다음', ['그는 웃었다。', '다음']],
    ['a closing quote stays with its sentence', 'He said “Go!” Then left.', ['He said “Go!”', 'Then left.']],
    ['runs of marks and brackets', 'Really?!) Yes… maybe.', ['Really?!)', 'Yes…', 'maybe.']],
    ['a line feed ends a sentence', 'first line\nsecond line', ['first line', 'second line']],
    ['marks glued to a word do not', 'see...more and e.g. this', ['see...more and e.g. this']],
    ['empty pieces are dropped', ' . \n\n ', ['.']],
    ['Korean text with Latin marks', '안녕하세요. 반갑습니다! 네?', ['안녕하세요.', '반갑습니다!', '네?']],
  ])('%s', (_name, text, out) => expect(texts(text)).toEqual(out));

  it('keeps offsets into the text', () => {
    const t = '  Hello there.  Next one. ';
    for (const s of splitSentences(t)) expect(t.slice(s.start, s.end)).toBe(s.text);
  });
});

describe('splitLongSentence', () => {
  it.each([
    ['no marks or blanks: 160, 160, 80', 'x'.repeat(400), [160, 160, 80]],
    ['cut after the last soft mark in the window', `${'a'.repeat(100)},${'b'.repeat(100)}`, [101, 100]],
    ['else after the last blank', `${'a'.repeat(70)} ${'b'.repeat(70)} ${'c'.repeat(70)}`, [141, 70]],
    ['a mark before 40 % of the window is not used', `${'a'.repeat(30)},${'b'.repeat(200)}`, [160, 71]],
    ['short enough: one piece', 'short', [5]],
  ])('%s', (_name, text, lengths) => {
    const pieces = splitLongSentence(text, 0, text.length);
    expect(pieces.map((p) => p.end - p.start)).toEqual(lengths);
    for (const p of pieces) expect(text.slice(p.start, p.end)).toBe(p.text);
  });
});

const xhtml = (body, rootAttrs = '') => new DOMParser().parseFromString(
  `<html xmlns="http://www.w3.org/1999/xhtml"${rootAttrs}><head><style>p{}</style></head><body>${body}</body></html>`, 'application/xhtml+xml');

describe('the text of a frame', () => {
  it.each([
    ['block elements make paragraphs', '<p>One</p><p>Two</p>', ['One', 'Two']],
    ['inline elements do not', '<p>Half <i>a</i> sentence</p>', ['Half a sentence']],
    ['br separates poem lines', '<p>Roses are red<br/>violets are blue</p>', ['Roses are red', 'violets are blue']],
    ['nested blocks take the nearest', '<div>Intro<p>Inner</p>tail</div>', ['Intro', 'Inner', 'tail']],
    ['scripts, styles, noscript and templates are not read',
      '<p>Seen</p><script>var x = 1;</script><style>p{}</style><noscript>no</noscript><template><p>t</p></template><p>Also</p>', ['Seen', 'Also']],
    ['a table row by cell', '<table><tr><td>A</td><td>B</td></tr></table>', ['A', 'B']],
  ])('%s', (_name, body, out) => {
    const ft = readFrameText({ w: { document: xhtml(body) }, href: 'c.xhtml' });
    expect(ft.items.map((s) => s.text)).toEqual(out);
  });

  it('maps every sentence back to a DOM range over its text', () => {
    // (the window's own document: the test DOM orders ranges of parsed documents wrongly)
    document.body.replaceChildren(...new DOMParser().parseFromString('<p>First <b>bold</b> one.   Second\n one.</p><p>Third</p>', 'text/html').body.childNodes);
    const ft = readFrameText({ w: { document }, href: 'c.xhtml' });
    expect(ft.items.map((_s, i) => ft.range(i).toString().replace(/\s+/g, ' '))).toEqual(['First bold one.', 'Second one.', 'Third']);
  });

  it('gives no text without a body', () => {
    expect(readFrameText({ w: { document: new DOMParser().parseFromString('<x/>', 'application/xml') } })).toBe(null);
    expect(readableNodes(null).nodes).toEqual([]);
  });

  it.each([
    ['the root lang', ' lang="ko-KR"', '<p>x</p>', 'en', 'ko-KR'],
    ['the root xml:lang', ' xml:lang="ja"', '<p>x</p>', 'en', 'ja'],
    ['the first text\'s nearest lang', '', '<div lang="fr"><p>x</p></div>', 'en', 'fr'],
    ['the book\'s language', '', '<p>x</p>', 'de', 'de'],
    ['nothing', '', '<p>x</p>', '', ''],
  ])('language: %s', (_name, attrs, body, bookLang, lang) => {
    const doc = xhtml(body, attrs);
    expect(frameLanguage(doc, readableNodes(doc).nodes[0], bookLang)).toBe(lang);
  });
});

describe('voice choice', () => {
  const ko = { name: 'Yuna', lang: 'ko-KR' };
  const ja = { name: 'Kyoko', lang: 'ja_JP' };
  const en = { name: 'Alex', lang: 'en-GB', default: true };
  const native = nativeVoicesOf([{ id: 'supertonic3', langs: ['ko-KR', 'en-US'], installed: true }, { id: 'other', langs: ['fr'], installed: false }]);

  it.each([
    ['empty list', [], 'ko', '', undefined],
    ['stored name wins', [ko, en], 'ko', 'Alex', en],
    ['exact tag, "_" read as "-"', [en, ja], 'ja-jp', '', ja],
    ['same primary subtag', [en, ko], 'ko', '', ko],
    ['the default', [ko, en], 'fr', '', en],
    ['the first', [ko, ja], 'fr', '', ko],
  ])('chooseVoice: %s', (_name, list, lang, stored, out) => expect(chooseVoice(list, lang, stored)).toBe(out));

  it.each([
    ['built-in for Korean when installed and nothing stored', 'ko-KR', '', [ko, en], { nativeId: 'supertonic3' }],
    ['built-in for English', 'en-US', '', [en], { nativeId: 'supertonic3' }],
    ['a web voice for Japanese', 'ja', '', [en, ja], { web: ja }],
    ['the web default for Japanese without a Japanese voice', 'ja', '', [ko, en], { web: en }],
    ['the first web voice without a default', 'ja', '', [ko], { web: ko }],
    ['no web voices: none', 'ja', '', [], { web: undefined }],
    ['a stored web voice for Korean', 'ko', 'Yuna', [ko], { web: ko }],
    ['a stored built-in voice even for Japanese', 'ja', 'native:supertonic3', [ja], { nativeId: 'supertonic3' }],
    ['no language: the web default', '', '', [ko, en], { web: en }],
  ])('player: %s', (_name, lang, stored, web, out) => expect(choosePlayerVoice({ natives: native, web, lang, stored })).toEqual(out));

  it('counts only installed catalogue voices, by their languages', () => {
    expect(native).toEqual([{ name: 'native:supertonic3', lang: 'ko-KR', langs: ['ko-KR', 'en-US'] }]);
    expect(voiceFitsLanguage(native[0], 'en')).toBe(true);
    expect(voiceFitsLanguage(native[0], '')).toBe(false);
    expect(voiceFitsLanguage({ lang: 'ja-JP' }, 'ja')).toBe(true);
  });

  it.each([
    ['native:supertonic3-ko', 'native:supertonic3'],
    ['native:supertonic3-en', 'native:supertonic3'],
    ['native:supertonic3-ja', null],
    ['native:supertonic3', null],
    [null, null],
  ])('stored name %j migrates to %j', (stored, out) => expect(migratedVoiceName(stored)).toBe(out));

  it.each([
    ['', ''],
    ['native:supertonic3', 'native:supertonic3'],
    ['native:gone', ''],
    ['Yuna', 'Yuna'],
    ['Nobody', ''],
  ])('the select shows %j as %j', (stored, shown) => {
    expect(selectedVoiceValue(stored, [{ id: 'supertonic3', installed: true }, { id: 'gone', installed: false }], [ko])).toBe(shown);
  });
});

describe('rate and catalogue texts', () => {
  it.each([
    [1, 1], [0.1, 0.5], [9, 2], [1.234, 1.23], ['1.25', 1.25], [null, 1], [undefined, 1], ['', 1], ['x', 1], [NaN, 1], [Infinity, 1],
  ])('clampRate(%j) = %j', (v, r) => expect(clampRate(v)).toBe(r));

  it.each([[1, '1.0×'], [0.5, '0.5×'], [1.25, '1.25×'], [2, '2.0×'], [0.75, '0.75×']])('rate %j reads %j', (r, label) => expect(rateLabel(r)).toBe(label));

  it('describes a catalogue voice and its download', () => {
    const v = { langs: ['ko-KR', 'en-US'], sizeBytes: 398653248, diskBytes: 1000, license: 'OpenRAIL-M', installed: false };
    expect(voiceSubline(v)).toBe('ko-KR · en-US · 380 MB · OpenRAIL-M');
    expect(voiceSubline({ ...v, installed: true })).toBe('ko-KR · en-US · 1 MB · OpenRAIL-M');
    expect(formatVoiceSize(0)).toBe('1 MB');
    expect(progressText({ phase: 'download', received: 199326624, total: 398653248 })).toBe('내려받는 중 50%');
    expect(progressText({ phase: 'download', received: 5, total: 0 })).toBe('내려받는 중 0%');
    expect(progressText({ phase: 'done', received: 0, total: 0 })).toBe('');
  });
});

describe('screens ahead of a sentence', () => {
  it.each([
    ['on screen', [10, 200, 800, false], 0],
    ['next screen', [810, 900, 800, false], 1],
    ['behind', [-790, -700, 800, false], -1],
    ['right to left, on screen', [500, 790, 800, true], 0],
    ['right to left, next screen (to the left)', [-300, -10, 800, true], 1],
    ['zero width reads as 1', [3, 4, 0, false], 3],
  ])('%s', (_name, [left, right, width, rtl], out) => expect(screensAcross(left, right, width, rtl)).toBe(out));

  it.each([
    [[0, 10, 0, 600], 0], [[600, 100, 50, 600], 1], [[-1200, 10, 0, 600], -2], [[0, 10, 50, 0], 0],
  ])('continuous view %j', (args, out) => expect(screensDown(...args)).toBe(out));
});
