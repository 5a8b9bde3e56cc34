// Read-aloud inside the real program with the tiny test voice the native tests generate, installed in the
// voices folder of the test's home: the catalogue lists it as installed, each sentence goes through the
// bridge to the speech pipeline, and its WAV plays through the page's audio context.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, testVoiceDir, installTestVoice, waitFor } from './program.js';
import { koreanEpub } from './speech-books.js';
import { soundRecorder } from './speech-fakes.js';
import { PATIENCE } from './waits.js';

const fixtureVoice = testVoiceDir();
const skip = !programPath ? 'VV_PROGRAM is not set'
  : (!fs.existsSync(path.join(fixtureVoice, 'vocoder.onnx')) ? `no test voice at ${fixtureVoice}` : false);

describe('read-aloud inside the program', { skip }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({ 'speech.epub': koreanEpub() }, {
      prepare: ({ configDir }) => installTestVoice(configDir),
    });
    ({ page } = program);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(soundRecorder);
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, 'speech.epub'))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  });

  after(async () => {
    await program?.stop();
  });

  it('lists the installed voice and plays its WAV for each sentence', async () => {
    await page.click('#tts-btn');
    await page.waitForFunction(() => document.querySelector('#tts-voice-list li button')?.textContent === '삭제', null, { timeout: PATIENCE });
    assert.deepEqual(await page.locator('#tts-voice-sel option').allTextContents(),
      ['자동 (본문 언어)', 'Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)']);
    await page.click('#tts-play');
    const started = await waitFor(() => page.evaluate(() => (window.__speech.started.length >= 3 ? window.__speech.started : null)), PATIENCE, 'three sentences played');
    assert.deepEqual(started.slice(0, 3).map((s) => s.mark), ['안녕.', '반가워요!', '좋은 날.']);
    // The test voice makes an eighth of a second per character (with its end marks): real sound, not a header.
    assert.ok(started.every((s) => s.duration > 0.2), JSON.stringify(started));
    const ctx = await page.evaluate(() => window.__speech.context);
    assert.equal(ctx.state, 'running');
    assert.ok(ctx.time > 0, 'the audio context plays');
    await page.waitForFunction(() => document.getElementById('status').textContent === '읽어주기 끝', null, { timeout: PATIENCE });
    assert.deepEqual((await page.evaluate(() => window.__speech.started)).map((s) => s.mark), ['안녕.', '반가워요!', '좋은 날.', '끝이에요.']);
  });
});
