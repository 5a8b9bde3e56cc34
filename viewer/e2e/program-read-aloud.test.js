// Read-aloud inside the real program with the tiny test voice the native tests generate, installed in the
// voices folder of the test's home: the catalogue lists it as installed, each sentence goes through the
// bridge to the speech pipeline, and its WAV plays through the page's audio context.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, repoRoot, waitFor } from './program.js';
import { storedZip } from './media-books.js';
import { soundRecorder } from './speech-fakes.js';

const fixtureVoice = process.env.VV_TTS_FIXTURES
  ? path.join(process.env.VV_TTS_FIXTURES, 'voice')
  : (programPath ? path.resolve(path.dirname(programPath), '..', 'tts-fixtures', 'voice') : '');
const skip = !programPath ? 'VV_PROGRAM is not set'
  : (!fs.existsSync(path.join(fixtureVoice, 'vocoder.onnx')) ? `no test voice at ${fixtureVoice}` : false);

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

describe('read-aloud inside the program', { skip }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({ 'speech.epub': koreanEpub() }, {
      prepare: ({ configDir }) => fs.cpSync(fixtureVoice, path.join(configDir, 'voices', 'supertonic-3'), { recursive: true }),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(soundRecorder);
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, 'speech.epub'))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 20000 });
  });

  after(async () => {
    await program?.stop();
  });

  it('lists the installed voice and plays its WAV for each sentence', async () => {
    await page.click('#tts-btn');
    await page.waitForFunction(() => document.querySelector('#tts-voice-list li button')?.textContent === '삭제', null, { timeout: 10000 });
    assert.deepEqual(await page.locator('#tts-voice-sel option').allTextContents(),
      ['자동 (본문 언어)', 'Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)']);
    await page.click('#tts-play');
    const started = await waitFor(() => page.evaluate(() => (window.__speech.started.length >= 3 ? window.__speech.started : null)), 30000, 'three sentences played');
    assert.deepEqual(started.slice(0, 3).map((s) => s.mark), ['안녕.', '반가워요!', '좋은 날.']);
    // The test voice makes an eighth of a second per character (with its end marks): real sound, not a header.
    assert.ok(started.every((s) => s.duration > 0.2), JSON.stringify(started));
    const ctx = await page.evaluate(() => window.__speech.context);
    assert.equal(ctx.state, 'running');
    assert.ok(ctx.time > 0, 'the audio context plays');
    await page.waitForFunction(() => document.getElementById('status').textContent === '읽어주기 끝', null, { timeout: 60000 });
    assert.deepEqual((await page.evaluate(() => window.__speech.started)).map((s) => s.mark), ['안녕.', '반가워요!', '좋은 날.', '끝이에요.']);
  });
});
