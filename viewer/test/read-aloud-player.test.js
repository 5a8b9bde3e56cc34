import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createWebSpeechEngine } from '../src/features/read-aloud/web-engine.js';
import { createNativeEngine, UNREADABLE_AUDIO } from '../src/features/read-aloud/native-engine.js';
import { createReadAloud } from '../src/features/read-aloud/player.js';

/** Intervals driven by hand: `tick()` runs every live callback once. */
function manualIntervals() {
  const live = new Map();
  let next = 1;
  return {
    every: (fn) => { const id = next++; live.set(id, fn); return id; },
    cancel: (id) => live.delete(id),
    tick(n = 1) { for (let i = 0; i < n; i++) for (const fn of [...live.values()]) fn(); },
    get count() { return live.size; },
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('web speech engine', () => {
  class Utterance { constructor(text) { this.text = text; } }
  function fakeSynth() {
    return {
      speaking: false, pending: false, paused: false, spoken: [], calls: [],
      speak(u) { this.spoken.push(u); this.pending = true; },
      cancel() { this.calls.push('cancel'); }, pause() { this.calls.push('pause'); }, resume() { this.calls.push('resume'); },
    };
  }
  const setup = (voice) => {
    const synth = fakeSynth();
    const t = manualIntervals();
    const errors = [];
    const engine = createWebSpeechEngine({ synth, Utterance, voiceFor: () => voice, onError: (e) => errors.push(e), ...t });
    return { synth, t, errors, engine };
  };

  it('speaks with the chosen voice, its language and the current rate, and settles on the end', async () => {
    const { synth, engine } = setup({ name: 'Yuna', lang: 'ko-KR' });
    engine.setRate(1.5);
    const done = engine.speakOne('안녕', 'ko');
    const u = synth.spoken[0];
    expect([u.text, u.voice.name, u.lang, u.rate]).toEqual(['안녕', 'Yuna', 'ko-KR', 1.5]);
    u.onend();
    u.onerror({ error: 'synthesis-failed' }); // settles once
    expect(await done).toBe(true);
  });

  it.each([
    ['interrupted', false, []],
    ['canceled', false, []],
    ['synthesis-failed', false, ['읽어주기 오류: synthesis-failed']],
  ])('an error %s settles false', async (code, result, errors) => {
    const s = setup();
    const done = s.engine.speakOne('x', 'en');
    expect(s.synth.spoken[0].lang).toBe('en');
    s.synth.spoken[0].onerror({ error: code });
    expect(await done).toBe(result);
    expect(s.errors).toEqual(errors);
  });

  it('settles true after two idle checks when the synthesizer never reports the end', async () => {
    const { synth, t, engine } = setup();
    let settled = null;
    engine.speakOne('x', '').then((v) => { settled = v; });
    t.tick(3); // pending
    synth.pending = false;
    synth.speaking = true;
    t.tick(3);
    synth.speaking = false;
    engine.pause();
    t.tick(3); // paused counts as busy
    engine.resume();
    t.tick(1);
    await flush();
    expect(settled).toBe(null);
    t.tick(1);
    await flush();
    expect(settled).toBe(true);
    expect(t.count).toBe(0);
  });

  it('stop settles what is in flight, cancels, and resumes a paused synthesizer', async () => {
    const { synth, engine } = setup();
    const done = engine.speakOne('x', '');
    engine.pause();
    engine.stop();
    expect(await done).toBe(false);
    expect(synth.calls).toEqual(['pause', 'cancel', 'resume']);
  });

  it('without a synthesizer nothing is spoken', async () => {
    const engine = createWebSpeechEngine({ synth: null, Utterance, voiceFor: () => null, onError: () => {} });
    expect(await engine.speakOne('x', 'en')).toBe(false);
  });
});

describe('built-in voice engine', () => {
  const wav = (n) => new ArrayBuffer(44 + n);

  function fakeContext({ decodeFails = false, runs = true } = {}) {
    const ctx = {
      state: 'running', currentTime: 0, calls: [], sources: [], destination: {},
      decodeAudioData: vi.fn(async (b) => { if (decodeFails) throw new Error('bad'); return { duration: 2, bytes: b.byteLength }; }),
      createBufferSource() {
        const src = { connect: () => {}, start: () => ctx.calls.push('start'), stop: () => ctx.calls.push('stop') };
        ctx.sources.push(src);
        return src;
      },
      suspend() { ctx.calls.push('suspend'); ctx.state = 'suspended'; },
      resume() { ctx.calls.push('resume'); if (runs) ctx.state = 'running'; },
      advance(s) { if (ctx.state === 'running') ctx.currentTime += s; },
    };
    return ctx;
  }

  function setup({ answer = wav(100), context = fakeContext(), id = 'supertonic3' } = {}) {
    const t = manualIntervals();
    const errors = [];
    const asked = [];
    let release;
    const synth = vi.fn((...args) => {
      asked.push(args);
      if (answer === 'hold') return new Promise((r) => { release = r; });
      return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
    });
    const engine = createNativeEngine({ voiceFor: () => id, onError: (e) => errors.push(e), synth, makeContext: () => context, ...t });
    return { engine, context, errors, asked, t, release: (v) => release(v), synth };
  }

  it('plays the answer and settles when the source ends; the rate is the speed asked for', async () => {
    const s = setup();
    s.engine.setRate(1.25);
    const done = s.engine.speakOne('hello', 'en-US');
    await flush();
    expect(s.asked).toEqual([['supertonic3', 'hello', 1.25, 'en-US']]);
    expect(s.context.calls).toEqual(['start']);
    s.context.sources[0].onended();
    expect(await done).toBe(true);
    expect(s.errors).toEqual([]);
  });

  it.each([
    ['a header without samples counts as spoken', wav(0), true, []],
    ['a failed synthesis shows its text', new Error('voice not installed: supertonic3'), false, ['내장 엔진 합성 실패: voice not installed: supertonic3']],
    ['an answer that is not bytes cannot be played', null, false, [UNREADABLE_AUDIO]],
  ])('%s', async (_name, answer, result, errors) => {
    const s = setup({ answer });
    expect(await s.engine.speakOne('x', 'ko')).toBe(result);
    expect(s.errors).toEqual(errors);
    expect(s.context.sources).toEqual([]);
  });

  it('an undecodable answer stops with its text', async () => {
    const s = setup({ context: fakeContext({ decodeFails: true }) });
    expect(await s.engine.speakOne('x', 'ko')).toBe(false);
    expect(s.errors).toEqual([UNREADABLE_AUDIO]);
  });

  it('without a voice nothing is asked', async () => {
    const s = setup({ id: '' });
    expect(await s.engine.speakOne('x', 'ja')).toBe(false);
    expect(s.synth).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after a stop, silently, and a late failure too', async () => {
    const s = setup({ answer: 'hold' });
    const done = s.engine.speakOne('x', 'ko');
    s.engine.stop();
    s.release(wav(100));
    expect(await done).toBe(false);
    expect(s.context.decodeAudioData).not.toHaveBeenCalled();

    const failing = setup({ answer: new Error('late') });
    const late = failing.engine.speakOne('x', 'ko');
    failing.engine.stop();
    expect(await late).toBe(false);
    expect(failing.errors).toEqual([]);
  });

  it('stop while playing ends the source and settles false', async () => {
    const s = setup();
    const done = s.engine.speakOne('x', 'ko');
    await flush();
    s.engine.stop();
    expect(await done).toBe(false);
    expect(s.context.calls).toEqual(['start', 'stop']);
  });

  it('a context that never runs stops reading with a text instead of staying silent', async () => {
    const context = fakeContext({ runs: false });
    context.state = 'suspended';
    const s = setup({ context });
    const done = s.engine.speakOne('x', 'ko');
    await flush();
    expect(context.calls).toEqual(['start', 'resume']);
    s.t.tick(3);
    expect(await done).toBe(false);
    expect(s.errors).toEqual([UNREADABLE_AUDIO]);
  });

  it('pausing suspends the context and does not count as silence; a lost end event settles after the sound', async () => {
    const s = setup();
    const done = s.engine.speakOne('x', 'ko');
    await flush();
    s.engine.pause();
    s.t.tick(5);
    s.engine.resume();
    let settled = null;
    done.then((v) => { settled = v; });
    for (let i = 0; i < 3; i++) { s.context.advance(1); s.t.tick(); }
    await flush();
    expect(settled).toBe(null);
    s.context.advance(1);
    s.t.tick();
    expect(await done).toBe(true);
    expect(s.context.calls).toEqual(['start', 'suspend', 'resume']);
    expect(s.errors).toEqual([]);
  });
});

// ---- the player over fake frames, pages and engines ----

/**
 * A book of frames, each of sentences placed on screens: `screens[i]` is the screen of sentence i.
 * `next()` moves one screen on, into the next frame after the last screen.
 */
function fakeBook(frames) {
  const book = { frames, at: 0, screen: 0, turns: 0 };
  book.frame = () => (book.at < frames.length ? { w: frames[book.at], href: frames[book.at].href } : null);
  book.next = () => {
    book.turns++;
    const f = frames[book.at];
    if (!f) return;
    if (book.screen < Math.max(...f.screens)) book.screen++;
    else if (book.at < frames.length - 1) { book.at++; book.screen = 0; }
  };
  book.textOf = (ref) => {
    const f = ref.w;
    return {
      w: f, href: f.href, lang: f.lang ?? 'en',
      items: f.sentences.map((text) => ({ text })),
      range: (i) => (i < f.sentences.length ? { frame: f, i } : null),
      valid: () => !f.gone,
    };
  };
  book.pageDelta = (w, range) => (w.noBox?.includes(range.i) ? null : w.screens[range.i] - book.screen);
  return book;
}

const frame = (href, sentences, screens = sentences.map(() => 0), extra = {}) => ({ href, sentences, screens, ...extra });

function fakeEngine(name, log) {
  const engine = {
    results: [], hold: false, pending: null,
    speakOne: vi.fn((text, lang) => {
      log.push(`${name}:${text}`);
      if (engine.hold) return new Promise((r) => { engine.pending = r; });
      return Promise.resolve(engine.results.length ? engine.results.shift() : true);
    }),
    stop: vi.fn(() => { engine.pending?.(false); engine.pending = null; }),
    pause: vi.fn(), resume: vi.fn(), setRate: vi.fn(),
  };
  return engine;
}

function playerOver(book, extra = {}) {
  const log = [];
  const statuses = [];
  const states = [];
  const marks = [];
  const stored = new Map(Object.entries(extra.stored ?? {}));
  const web = fakeEngine('web', log);
  const native = fakeEngine('native', log);
  const player = createReadAloud({
    frame: book.frame, pageDelta: book.pageDelta, next: book.next, textOf: book.textOf,
    onState: (s) => states.push(s), status: (t) => statuses.push(t),
    nativeVoices: () => extra.natives ?? [], bookLang: () => '',
    mark: { paint: (w, range) => marks.push(`${w.href}#${range.i}`), clear: () => marks.push('-') },
    synth: { getVoices: () => extra.webVoices ?? [], speak() {}, cancel() {} }, Utterance: class {},
    storage: { get: (k) => stored.get(k) ?? null, set: (k, v) => stored.set(k, v) },
    webEngine: web, nativeEngine: native,
  });
  return { player, log, statuses, states, marks, web, native, stored };
}

describe('the player', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads sentence by sentence, turns to keep each on screen, goes on into the next chapter and ends', async () => {
    const book = fakeBook([frame('c1', ['A.', 'B.', 'C.'], [0, 1, 1]), frame('c2', ['D.'])]);
    const p = playerOver(book);
    p.player.play();
    await vi.advanceTimersByTimeAsync(5000);
    expect(p.log).toEqual(['web:A.', 'web:B.', 'web:C.', 'web:D.']);
    expect(p.marks.filter((m) => m !== '-')).toEqual(['c1#0', 'c1#1', 'c1#2', 'c2#0']);
    expect(p.states).toEqual(['speaking']);
    // One turn to B's screen, one into c2, then after the last sentence 12 turns that find no other frame.
    await vi.advanceTimersByTimeAsync(12 * 1600);
    expect(book.turns).toBe(14);
    expect(p.statuses).toEqual(['읽어주기 끝']);
    expect(p.states).toEqual(['speaking', 'idle']);
    expect(p.marks.at(-1)).toBe('-');
  });

  it('starts at the first sentence on screen, passing over sentences without a box', async () => {
    const book = fakeBook([frame('c1', ['A.', 'B.', 'C.', 'D.'], [0, 1, 1, 2], { noBox: [1] })]);
    book.screen = 1;
    const p = playerOver(book);
    p.player.play();
    await vi.advanceTimersByTimeAsync(2000);
    expect(p.log.slice(0, 2)).toEqual(['web:C.', 'web:D.']);
  });

  it('skips a following chapter without sentences', async () => {
    const book = fakeBook([frame('c1', ['A.']), frame('blank', []), frame('c3', ['C.'])]);
    const p = playerOver(book);
    p.player.play();
    await vi.advanceTimersByTimeAsync(3000);
    expect(p.log).toEqual(['web:A.', 'web:C.']);
  });

  it.each([
    ['no frame', [], '읽을 본문이 없습니다'],
    ['a frame without sentences', [frame('c1', [])], '읽을 본문이 없습니다'],
  ])('play with %s says so', async (_name, frames, text) => {
    const p = playerOver(fakeBook(frames));
    p.player.play();
    expect(p.statuses).toEqual([text]);
    expect(p.player.state).toBe('idle');
  });

  it('refuses when no engine exists at all', () => {
    const book = fakeBook([frame('c1', ['A.'])]);
    const player = createReadAloud({ frame: book.frame, pageDelta: book.pageDelta, next: book.next, textOf: book.textOf, synth: null, Utterance: null, status: (t) => { player.said = t; }, storage: { get: () => null, set() {} } });
    expect(player.supported).toBe(false);
    player.play();
    expect(player.said).toBe('이 엔진은 읽어주기를 지원하지 않습니다');
  });

  it('pauses and resumes both engines; stop ends a sentence in progress and its late answer', async () => {
    const book = fakeBook([frame('c1', ['A.', 'B.'])]);
    const p = playerOver(book);
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.player.pause();
    expect(p.player.state).toBe('paused');
    expect(p.web.pause).toHaveBeenCalled();
    expect(p.native.pause).toHaveBeenCalled();
    p.player.play();
    expect(p.player.state).toBe('speaking');
    expect(p.web.resume).toHaveBeenCalled();
    const pending = p.web.pending;
    p.player.stop('멈춤');
    pending(true); // a late "spoken" changes nothing
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.log).toEqual(['web:A.']);
    expect(p.states).toEqual(['speaking', 'paused', 'speaking', 'idle']);
    expect(p.statuses).toEqual(['멈춤']);
    expect(p.marks.at(-1)).toBe('-');
  });

  it('an engine that fails stops reading without a further text', async () => {
    const p = playerOver(fakeBook([frame('c1', ['A.', 'B.'])]));
    p.web.results = [false];
    p.player.play();
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.log).toEqual(['web:A.']);
    expect(p.player.state).toBe('idle');
    expect(p.statuses).toEqual([]);
  });

  it('a new rate while speaking restarts the sentence; while paused it is only kept', async () => {
    const p = playerOver(fakeBook([frame('c1', ['A.', 'B.'])]));
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.player.setRate(1.5);
    expect(p.stored.get('tts-rate')).toBe('1.5');
    expect(p.web.setRate).toHaveBeenLastCalledWith(1.5);
    expect(p.native.setRate).toHaveBeenLastCalledWith(1.5);
    await vi.advanceTimersByTimeAsync(100);
    expect(p.log).toEqual(['web:A.', 'web:A.']);
    p.player.pause();
    p.player.setRate(9);
    expect(p.player.rate).toBe(2);
    await vi.advanceTimersByTimeAsync(100);
    expect(p.log).toEqual(['web:A.', 'web:A.']);
    expect(p.player.state).toBe('paused');
    p.player.setRate(2); // unchanged: nothing stored again, no restart
    expect(p.web.setRate).toHaveBeenCalledTimes(3);
  });

  it('starts from the stored rate', () => {
    expect(playerOver(fakeBook([]), { stored: { 'tts-rate': '0.75' } }).player.rate).toBe(0.75);
    expect(playerOver(fakeBook([]), { stored: { 'tts-rate': 'fast' } }).player.rate).toBe(1);
  });

  it('reads Korean with an installed built-in voice and Japanese with a web voice', async () => {
    const natives = [{ name: 'native:supertonic3', lang: 'ko-KR', langs: ['ko-KR', 'en-US'] }];
    const book = fakeBook([frame('ko', ['가.'], [0], { lang: 'ko-KR' }), frame('ja', ['あ。'], [0], { lang: 'ja' })]);
    const p = playerOver(book, { natives, webVoices: [{ name: 'Kyoko', lang: 'ja-JP' }] });
    p.player.play();
    await vi.advanceTimersByTimeAsync(3000);
    expect(p.log).toEqual(['native:가.', 'web:あ。']);
    expect(p.native.speakOne).toHaveBeenCalledWith('가.', 'ko-KR');
  });

  it('a chosen voice restarts the sentence and is stored', async () => {
    const p = playerOver(fakeBook([frame('c1', ['A.'])]), { natives: [{ name: 'native:supertonic3', lang: 'ko-KR', langs: ['ko-KR'] }] });
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.player.setVoice('native:supertonic3');
    await vi.advanceTimersByTimeAsync(100);
    expect(p.log).toEqual(['web:A.', 'native:A.']);
    expect(p.stored.get('tts-voice')).toBe('native:supertonic3');
  });

  it('a frame that goes away takes the frame on screen again, or stops when none is left', async () => {
    const c1 = frame('c1', ['A.', 'B.']);
    const book = fakeBook([c1, frame('c2', ['X.', 'Y.'])]);
    const p = playerOver(book);
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    c1.gone = true;
    book.at = 1;
    p.web.pending(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(p.log).toEqual(['web:A.', 'web:X.']);
    book.frames[1].gone = true;
    p.web.pending(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(p.statuses).toEqual(['읽던 자리를 잃었습니다']);
    expect(p.player.state).toBe('idle');
  });

  it('a frame replaced by the same text (a relayout) keeps the sentence and marks it again', async () => {
    const first = frame('c1', ['A.', 'B.', 'C.']);
    const book = fakeBook([first]);
    const p = playerOver(book);
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.web.pending(true);
    await vi.advanceTimersByTimeAsync(10);
    p.player.pause();
    first.gone = true;
    book.frames[0] = frame('c1', ['A.', 'B.', 'C.']);
    p.player.repaint();
    expect(p.marks.at(-1)).toBe('c1#1');
    p.player.play();
    p.web.pending(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(p.log).toEqual(['web:A.', 'web:B.', 'web:C.']);
  });

  it('a frame still being rebuilt is looked for again until its text is back', async () => {
    const first = frame('c1', ['A.', 'B.']);
    const book = fakeBook([first]);
    const p = playerOver(book);
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.player.pause();
    first.gone = true;
    book.frames[0] = frame('c1', []);
    p.player.repaint();
    await vi.advanceTimersByTimeAsync(400);
    expect(p.marks.at(-1)).toBe('c1#0');
    expect(p.marks.length).toBe(1);
    book.frames[0] = frame('c1', ['A.', 'B.']);
    await vi.advanceTimersByTimeAsync(400);
    expect(p.marks.length).toBe(2);
    expect(p.marks.at(-1)).toBe('c1#0');
  });

  it('waits while paused before turning a page', async () => {
    const book = fakeBook([frame('c1', ['A.', 'B.'], [0, 1])]);
    const p = playerOver(book);
    p.web.hold = true;
    p.player.play();
    await vi.advanceTimersByTimeAsync(10);
    p.player.pause();
    p.web.pending(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(book.turns).toBe(0);
    p.player.play();
    await vi.advanceTimersByTimeAsync(1000);
    expect(book.turns).toBe(1);
    expect(p.log).toEqual(['web:A.', 'web:B.']);
  });

  it('reports a state only when it changes', async () => {
    const p = playerOver(fakeBook([frame('c1', ['A.'])]));
    p.player.pause();
    p.player.stop();
    expect(p.states).toEqual([]);
  });
});
