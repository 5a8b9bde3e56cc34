// Read-aloud in the built page: a scripted speech synthesizer stands in for the web view's voices and the
// fake shell answers the built-in voice with small WAV files. Checks the mark, the page turns, the way
// into the next chapter and the end, the rate, the resume question, and the voice catalogue.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { harness, openBook as open, artifacts, waitStatus, quietFor } from './harness.js';
import { speechBooks } from './speech-books.js';
import { toneWav } from './media-books.js';
import { fakeSpeech } from './speech-fakes.js';
import { PATIENCE } from './waits.js';

const h = harness({ books: speechBooks() });
const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
const WEB_VOICES = [{ name: 'Test Voice', lang: 'en-US', default: true }, { name: '테스트 음성', lang: 'ko-KR', default: false }];
const CATALOGUE = (installed) => [{
  id: 'supertonic3', name: 'Supertonic 3 (F1)', langs: ['ko-KR', 'en-US'], sizeBytes: 398653248, license: 'OpenRAIL-M',
  installed, diskBytes: installed ? 398653248 : 0,
}];
const b64 = (buf) => Buffer.from(buf).toString('base64');

async function session({ ms, voices = WEB_VOICES, bridge, storage } = {}) {
  const s = await h.session({ bridge, storage });
  await s.page.addInitScript(fakeSpeech, { ms, voices });
  return s;
}

const spoken = (page) => page.evaluate(() => window.__speech.spoken);
const squash = (t) => t.replace(/\s+/g, ' ').trim();
const playerState = (page) => page.evaluate(() => ({
  play: document.getElementById('tts-play').disabled,
  pause: document.getElementById('tts-pause').disabled,
  stop: document.getElementById('tts-stop').disabled,
  active: document.getElementById('tts-btn').classList.contains('active'),
}));

describe('read-aloud with the web view\'s voices', () => {
  it('marks each sentence on screen, turns pages, reads into the next chapter and ends', async () => {
    const s = await session({ ms: 25 });
    await open(h, s.page, 'speech');
    await s.page.click('#tts-btn');
    assert.deepEqual(await s.page.locator('#tts-voice-sel option').allTextContents(),
      ['자동 (본문 언어)', 'Test Voice (en-US)', '테스트 음성 (ko-KR)']);
    await s.page.selectOption('#tts-voice-sel', 'Test Voice');
    await shot(s.page, 'read-aloud-panel-web.png');
    const firstPage = Number(await s.page.locator('#page-input').inputValue());
    await s.page.click('#tts-play');
    assert.deepEqual(await playerState(s.page), { play: true, pause: false, stop: false, active: true });
    await s.page.click('#tts-close');
    await s.page.waitForFunction(() => window.__speech.spoken.length >= 40, null, { timeout: PATIENCE });
    await shot(s.page, 'read-aloud-marked.png');
    await waitStatus(s.page, '읽어주기 끝');

    const said = await spoken(s.page);
    const texts = said.map((u) => u.text);
    assert.equal(texts[0], 'Chapter 1');
    assert.deepEqual(texts.slice(-5), ['Chapter 2', 'Roses are red', 'violets are blue', 'Short one.', 'The end.']);
    assert.ok(!texts.some((t) => t.includes('never')), 'script text is not read');
    for (const u of said) {
      assert.equal(squash(u.mark?.text ?? ''), u.text, 'the marked sentence is the one spoken');
      assert.ok(u.mark.onScreen, `"${u.text}" is on screen (${u.mark.left} of ${u.mark.width})`);
      assert.equal(u.voice, 'Test Voice');
      assert.equal(u.lang, 'en-US');
    }
    const chapters = [...new Set(said.map((u) => u.mark.href.split('/').pop()))];
    assert.deepEqual(chapters, ['s1.xhtml', 's2.xhtml']);
    const pagesSeen = [...new Set(said.map((u) => Number(u.page)))];
    assert.ok(pagesSeen.length >= 3 && pagesSeen.at(-1) > firstPage, `pages turned: ${pagesSeen}`);
    assert.deepEqual(await playerState(s.page), { play: false, pause: true, stop: true, active: false });
    assert.equal(await s.page.evaluate(() => window.__markNow()), null, 'the mark is gone at the end');
    await s.close();
  });

  it('reads on in the continuous view, scrolling the sentence into the strip and into the next chapter', async () => {
    const s = await session({ ms: 25, storage: { 'view-prefs': JSON.stringify({ view: 'scroll' }) } });
    await s.page.goto(`${h.url}/index.html?manifest=/books/speech/manifest.json`);
    await s.page.waitForFunction(() => {
      const v = document.querySelector('.cont-scroll');
      return v && v.style.visibility === '' && document.getElementById('status').textContent === '완료'
        && document.querySelector('.cont-item iframe')?.contentDocument?.body;
    }, null, { timeout: PATIENCE });
    await s.page.click('#tts-btn');
    await s.page.click('#tts-play');
    await s.page.click('#tts-close');
    await s.page.waitForFunction(() => window.__speech.spoken.length >= 40, null, { timeout: PATIENCE });
    await shot(s.page, 'read-aloud-continuous.png');

    // Paused through a relayout that rebuilds the chapter frames: the sentence is marked again in the new
    // frame, and reading goes on from it.
    await s.page.evaluate(() => document.getElementById('tts-pause').click());
    await s.page.evaluate(() => { window.__oldFrame = document.querySelector('.cont-item iframe')?.contentWindow; });
    await s.page.setViewportSize({ width: 1000, height: 800 });
    await s.page.waitForFunction(() => document.querySelector('.cont-item iframe')?.contentWindow !== window.__oldFrame
      && window.__markNow()?.onScreen, null, { timeout: PATIENCE });
    const marked = await s.page.evaluate(() => window.__markNow());
    const count = (await spoken(s.page)).length;
    await s.page.evaluate(() => document.getElementById('tts-play').click());
    await s.page.waitForFunction((n) => window.__speech.spoken.length > n, count);
    const resumed = (await spoken(s.page))[count];
    assert.ok(resumed.mark.block === marked.block || resumed.mark.block === marked.block + 1,
      `reading goes on from block ${marked.block}, not at ${resumed.mark.block}`);

    await waitStatus(s.page, '읽어주기 끝');
    const said = await spoken(s.page);
    assert.equal(said[0].text, 'Chapter 1');
    assert.deepEqual(said.slice(-3).map((u) => u.text), ['violets are blue', 'Short one.', 'The end.']);
    for (const u of said) {
      assert.equal(squash(u.mark?.text ?? ''), u.text);
      assert.ok(u.mark.onScreen, `"${u.text}" is in the strip`);
    }
    assert.ok(await s.page.evaluate(() => document.querySelector('.cont-scroll').scrollTop > 0), 'the strip scrolled');
    await s.close();
  });

  it('changes the rate, restarting the sentence, pauses, resumes and stops', async () => {
    const s = await session({ ms: 600 });
    await open(h, s.page, 'speech');
    await s.page.click('#tts-btn');
    // The first sentence goes on until the rate has changed, however long the clicks take.
    await s.page.evaluate(() => { window.__speech.hold = true; });
    await s.page.click('#tts-play');
    await s.page.waitForFunction(() => window.__speech.spoken.length === 1);
    await s.page.click('#tts-rate-inc');
    await s.page.click('#tts-rate-inc');
    assert.equal(await s.page.locator('#tts-rate-label').textContent(), '1.5×');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('tts-rate')), '1.5');
    await s.page.waitForFunction(() => window.__speech.spoken.some((u) => u.rate === 1.5));
    const said = await spoken(s.page);
    const restarted = said.find((u) => u.rate === 1.5);
    assert.equal(restarted.text, said[0].text, 'the sentence starts again at the new rate');
    await s.page.evaluate(() => { window.__speech.hold = false; });

    await s.page.click('#tts-pause');
    assert.deepEqual(await playerState(s.page), { play: false, pause: true, stop: false, active: true });
    const count = (await spoken(s.page)).length;
    await quietFor(1500, 'a sentence spoken while paused');
    assert.equal((await spoken(s.page)).length, count, 'nothing more is spoken while paused');
    await s.page.click('#tts-play');
    await s.page.waitForFunction((n) => window.__speech.spoken.length > n, count);

    for (let i = 0; i < 6; i++) await s.page.click('#tts-rate-dec', { force: true });
    assert.equal(await s.page.locator('#tts-rate-label').textContent(), '0.5×');
    assert.equal(await s.page.locator('#tts-rate-dec').isDisabled(), true);

    await s.page.click('#tts-stop');
    assert.deepEqual(await playerState(s.page), { play: false, pause: true, stop: true, active: false });
    assert.equal(await s.page.evaluate(() => window.__markNow()), null);
    await s.close();
  });

  it('refuses to play while the resume question is open', async () => {
    const s = await session({
      storage: { 'resume:urn:test:speech': JSON.stringify({ href: 's1.xhtml', type: 'application/xhtml+xml', progression: 0.6, position: 8, at: 1 }) },
    });
    await open(h, s.page, 'speech');
    await s.page.waitForSelector('#resume-ask:not([hidden])', { timeout: PATIENCE });
    await s.page.click('#tts-btn');
    await s.page.click('#tts-play');
    await waitStatus(s.page, '이어볼지 먼저 선택해 주세요');
    await quietFor(500, 'a sentence spoken while the question is open');
    assert.deepEqual(await spoken(s.page), []);
    assert.equal(await s.page.locator('#resume-ask').isVisible(), true);
    await s.close();
  });
});

describe('read-aloud with the built-in voice', () => {
  const nativeSession = (answers, extra = {}) => session({
    voices: [], ...extra, bridge: { tts_list_voices: CATALOGUE(true), tts_synthesize: { bytes: b64(toneWav(0.12)) }, ...answers },
  });

  it('asks the native side for each sentence and plays the answer through the audio context', async () => {
    const s = await nativeSession({});
    await open(h, s.page, 'speech-ko');
    await s.page.click('#tts-btn');
    await s.page.waitForSelector('#tts-voice-list li[data-id="supertonic3"]');
    assert.deepEqual(await s.page.locator('#tts-voice-sel option').allTextContents(),
      ['자동 (본문 언어)', 'Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)']);
    assert.equal(await s.page.locator('#tts-voice-list .voice-sub').textContent(), 'ko-KR · en-US · 380 MB · OpenRAIL-M');
    await shot(s.page, 'read-aloud-panel-installed.png');
    await s.page.click('#tts-play');
    await s.page.waitForFunction(() => window.__speech.started.length >= 4, null, { timeout: PATIENCE });
    await s.page.click('#tts-stop');
    const calls = await s.page.evaluate(() => window.__vvCalls.filter((c) => c.cmd === 'tts_synthesize').map((c) => c.args));
    assert.deepEqual(calls.slice(0, 4), ['첫째 장', '안녕하세요.', '반갑습니다!', '오늘은 날씨가 좋네요.']
      .map((text) => ({ id: 'supertonic3', text, speed: 1, lang: 'ko' })));
    const started = await s.page.evaluate(() => window.__speech.started);
    assert.deepEqual(started.slice(0, 4).map((p) => squash(p.mark.text)), calls.slice(0, 4).map((c) => c.text));
    assert.ok(started.every((p) => Math.abs(p.duration - 0.12) < 0.01));
    assert.deepEqual(await spoken(s.page), [], 'the web view\'s synthesizer was not used');
    await s.close();
  });

  for (const [name, answer, text] of [
    ['an undecodable answer', { bytes: b64(Buffer.from('RIFF this is no sound at all, only text that is longer than a header')) }, '내장 엔진이 만든 소리를 읽지 못했습니다'],
    ['a failed synthesis', { reject: 'voice not installed: supertonic3' }, '내장 엔진 합성 실패: voice not installed: supertonic3'],
  ]) {
    it(`stops with a text after ${name}`, async () => {
      const s = await nativeSession({ tts_synthesize: answer });
      await open(h, s.page, 'speech-ko');
      await s.page.waitForFunction(() => document.getElementById('tts-voice-sel').options.length === 2);
      await s.page.click('#tts-btn');
      await s.page.click('#tts-play');
      await waitStatus(s.page, text);
      assert.deepEqual(await playerState(s.page), { play: false, pause: true, stop: true, active: false });
      assert.equal(await s.page.evaluate(() => window.__speech.started.length), 0);
      await s.close();
    });
  }
});

describe('the voice catalogue', () => {
  const setList = (page, installed) => page.evaluate((list) => { window.__vvAnswers.tts_list_voices = list; }, CATALOGUE(installed));
  const item = (page) => page.locator('#tts-voice-list li[data-id="supertonic3"]');

  it('installs with progress, deletes, and stays usable after a failed installation', async () => {
    const s = await session({
      voices: WEB_VOICES,
      bridge: { tts_list_voices: CATALOGUE(false), tts_install_voice: { hold: true }, tts_remove_voice: null },
    });
    await open(h, s.page, 'speech');
    await s.page.click('#tts-btn');
    await s.page.waitForSelector('#tts-voice-list li');
    assert.equal(await item(s.page).locator('button').textContent(), '설치');
    assert.equal(await item(s.page).locator('.voice-sub').textContent(), 'ko-KR · en-US · 380 MB · OpenRAIL-M');
    await shot(s.page, 'read-aloud-panel-not-installed.png');

    await item(s.page).locator('button').click();
    await s.page.waitForFunction(() => window.__vvHeld.some((c) => c.cmd === 'tts_install_voice'));
    assert.equal(await item(s.page).locator('button').isDisabled(), true);
    await s.page.evaluate(() => window.__vvEmit('tts-voice-progress', { id: 'supertonic3', phase: 'download', received: 199326624, total: 398653248 }));
    assert.equal(await item(s.page).locator('.voice-progress').textContent(), '내려받는 중 50%');
    await shot(s.page, 'read-aloud-installing.png');
    // Another page's event or an unknown voice leaves the item alone.
    await s.page.evaluate(() => window.__vvEmit('tts-voice-progress', { id: 'other', phase: 'download', received: 1, total: 2 }));
    assert.equal(await item(s.page).locator('.voice-progress').textContent(), '내려받는 중 50%');

    await setList(s.page, true);
    await s.page.evaluate(() => {
      window.__vvEmit('tts-voice-progress', { id: 'supertonic3', phase: 'done', received: 0, total: 0 });
      const call = window.__vvHeld.find((c) => c.cmd === 'tts_install_voice');
      window.__vvSettle(call.id, null);
    });
    await waitStatus(s.page, '완료');
    await s.page.waitForFunction(() => document.querySelector('#tts-voice-list li button')?.textContent === '삭제');
    assert.equal(await item(s.page).locator('.voice-progress').textContent(), '');
    assert.deepEqual(await s.page.locator('#tts-voice-sel option').allTextContents(),
      ['자동 (본문 언어)', 'Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)', 'Test Voice (en-US)', '테스트 음성 (ko-KR)']);
    await s.page.selectOption('#tts-voice-sel', 'native:supertonic3');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('tts-voice')), 'native:supertonic3');

    // Deleting: the list is read again and the built-in voice leaves the select (the choice stays stored).
    await setList(s.page, false);
    await item(s.page).locator('button').click();
    await s.page.waitForFunction(() => document.querySelector('#tts-voice-list li button')?.textContent === '설치');
    assert.deepEqual(await s.page.evaluate(() => window.__vvCalls.filter((c) => c.cmd === 'tts_remove_voice').map((c) => c.args)), [{ id: 'supertonic3' }]);
    assert.equal(await s.page.locator('#tts-voice-sel').inputValue(), '');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('tts-voice')), 'native:supertonic3');

    // A failed installation says why, in the status line and beside the voice, and leaves the panel usable.
    await s.page.evaluate(() => { window.__vvAnswers.tts_install_voice = { reject: 'HTTP 503 Service Unavailable for https://example.invalid/x' }; });
    await item(s.page).locator('button').click();
    const failure = '음성 설치 실패: HTTP 503 Service Unavailable for https://example.invalid/x';
    await waitStatus(s.page, failure);
    await s.page.waitForFunction((t) => document.querySelector('#tts-voice-list .voice-progress.failed')?.textContent === t, failure);
    assert.equal(await item(s.page).locator('button').isDisabled(), false);
    await shot(s.page, 'read-aloud-install-failed.png');
    await s.close();
  });
});
