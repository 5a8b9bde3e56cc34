// Speech with the built-in voice: the native side answers each sentence with a WAV file, played through
// one audio context. A generation number drops answers that arrive after a stop.
import { ttsSynthesize } from '../../services/commands.js';
import { failureMessage } from '../../services/status.js';

export const UNREADABLE_AUDIO = '내장 엔진이 만든 소리를 읽지 못했습니다';
const WAV_HEADER = 44;
// A source that makes no progress for this many checks (1 s apart) while not paused is not being heard.
const STALLED_CHECKS = 3;

/** Calls a context method whose promise (if any) may reject; the outcome shows in the context's state. */
const quietly = (fn) => { try { Promise.resolve(fn()).catch(() => {}); } catch { /* no such method */ } };
const isBytes = (b) => b instanceof ArrayBuffer || ArrayBuffer.isView(b);
const toArrayBuffer = (b) => (b instanceof ArrayBuffer ? b : b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));

export function createNativeEngine({
  voiceFor, onError,
  synth = ttsSynthesize,
  makeContext = () => new AudioContext(),
  every = (fn, ms) => setInterval(fn, ms), cancel = (id) => clearInterval(id),
}) {
  let ctx = null;
  let playing = null;
  let generation = 0;
  let rate = 1;
  let paused = false;

  const context = () => { ctx ??= makeContext(); return ctx; };

  function play(audio, buffer, mine) {
    return new Promise((resolve) => {
      let timer = null;
      let source = null;
      const settle = (ok) => {
        if (!settle.open) return;
        settle.open = false;
        cancel(timer);
        if (playing?.settle === settle) playing = null;
        resolve(ok);
      };
      settle.open = true;
      const unplayable = () => {
        if (!settle.open) return;
        try { source?.stop(); } catch { /* never started */ }
        if (mine === generation) onError(UNREADABLE_AUDIO);
        settle(false);
      };
      try {
        source = audio.createBufferSource();
        source.buffer = buffer;
        source.connect(audio.destination);
        source.onended = () => settle(true);
        playing = { source, settle };
        source.start();
      } catch {
        unplayable();
        return;
      }
      if (!paused && audio.state === 'suspended') quietly(() => audio.resume());
      // Never "speaking" with nothing audible: a context that does not run (refused, device gone) stops
      // reading with a text; a source whose end event is lost settles once its time has passed.
      const startAt = audio.currentTime;
      let last = startAt;
      let stalled = 0;
      timer = every(() => {
        if (paused) { stalled = 0; return; }
        const now = audio.currentTime;
        if (now > last) {
          last = now;
          stalled = 0;
          if (now - startAt > buffer.duration + 1) settle(true);
        } else if (++stalled >= STALLED_CHECKS) {
          unplayable();
        }
      }, 1000);
    });
  }

  async function speakOne(text, lang) {
    const mine = generation;
    const id = voiceFor(lang);
    if (!id) return false;
    let answer;
    try {
      answer = await synth(id, text, rate, lang);
    } catch (e) {
      if (mine === generation) onError(`내장 엔진 합성 실패: ${failureMessage(e)}`);
      return false;
    }
    if (mine !== generation) return false;
    // A header without samples: the sentence counts as spoken.
    if (isBytes(answer) && answer.byteLength <= WAV_HEADER) return true;
    let audio;
    let buffer;
    try {
      if (!isBytes(answer)) throw new Error('no audio bytes');
      audio = context();
      if (paused) quietly(() => audio.suspend());
      buffer = await audio.decodeAudioData(toArrayBuffer(answer));
    } catch {
      if (mine === generation) onError(UNREADABLE_AUDIO);
      return false;
    }
    if (mine !== generation) return false;
    return play(audio, buffer, mine);
  }

  return {
    speakOne,
    stop() {
      generation++;
      const current = playing;
      playing = null;
      current?.settle(false);
      try { current?.source.stop(); } catch { /* already ended */ }
      if (paused) {
        paused = false;
        if (ctx) quietly(() => ctx.resume());
      }
    },
    pause() { paused = true; if (ctx) quietly(() => ctx.suspend()); },
    resume() { paused = false; if (ctx) quietly(() => ctx.resume()); },
    setRate(r) { rate = r; },
  };
}
