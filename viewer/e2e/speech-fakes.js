// Stand-ins for speech in the headless browser, installed before the page loads: a scripted speech
// synthesizer (headless Chromium has no voices) that speaks each utterance for a set time and records
// it with the sentence marked at that moment, and a recorder of every sound the page starts. While
// `window.__speech.hold` is true an utterance does not end (as if paused), so a test can act during one.

/** Runs in the page. `ms`: how long each utterance lasts at rate 1; `voices`: the voice list. */
export function fakeSpeech({ ms = 30, voices = [] } = {}) {
  const record = { spoken: [], started: [], ms, voices };
  window.__speech = record;

  // The sentence marked with the "tts" highlight in any book frame, with its first box.
  window.__markNow = () => {
    for (const f of document.querySelectorAll('iframe')) {
      try {
        const h = f.contentWindow.CSS.highlights.get('tts');
        if (!h) continue;
        const range = [...h][0];
        const box = range.getClientRects()[0] || range.getBoundingClientRect();
        // On screen: inside the frame's width, or, in the continuous view, inside the scrolling strip.
        const strip = f.closest('.cont-scroll')?.getBoundingClientRect();
        const y = f.getBoundingClientRect().top + box.top;
        const onScreen = strip ? y >= strip.top && y < strip.bottom : box.left >= 0 && box.left < f.contentWindow.innerWidth;
        const block = range.startContainer.parentElement?.closest('p, h1');
        return {
          text: range.toString(), left: box.left, right: box.right, top: box.top, onScreen,
          block: block ? [...block.parentElement.children].indexOf(block) : -1,
          width: f.contentWindow.innerWidth, href: f.contentDocument.baseURI,
        };
      } catch { /* a frame of another origin */ }
    }
    return null;
  };
  const moment = () => ({ mark: window.__markNow(), page: document.getElementById('page-input')?.value ?? '' });

  class Utterance {
    constructor(text) { this.text = String(text); this.lang = ''; this.rate = 1; this.voice = null; }
  }
  const events = new EventTarget();
  let queue = [];
  let current = null;
  let timer = 0;
  let paused = false;
  const finish = () => {
    const u = current;
    current = null;
    u?.onend?.({});
    pump();
  };
  const wait = () => { timer = setTimeout(() => (paused || record.hold ? wait() : finish()), record.ms / (current?.rate || 1)); };
  function pump() {
    if (current || paused || !queue.length) return;
    current = queue.shift();
    record.spoken.push({ text: current.text, lang: current.lang, rate: current.rate, voice: current.voice?.name ?? null, ...moment() });
    wait();
  }
  const synth = {
    get speaking() { return !!current; },
    get pending() { return queue.length > 0; },
    get paused() { return paused; },
    getVoices: () => record.voices,
    speak(u) { queue.push(u); pump(); },
    cancel() {
      clearTimeout(timer);
      const dropped = [current, ...queue].filter(Boolean);
      current = null;
      queue = [];
      for (const u of dropped) u.onerror?.({ error: 'canceled' });
    },
    pause() { paused = true; },
    resume() { paused = false; if (current) { clearTimeout(timer); wait(); } else pump(); },
    addEventListener: (...a) => events.addEventListener(...a),
    removeEventListener: (...a) => events.removeEventListener(...a),
  };
  record.setVoices = (list) => { record.voices = list; events.dispatchEvent(new Event('voiceschanged')); };
  Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
  window.SpeechSynthesisUtterance = Utterance;

  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function started(...args) {
    record.started.push({ duration: this.buffer?.duration ?? 0, rate: this.context.sampleRate, ...moment() });
    return start.apply(this, args);
  };
}

/** Only the sound recorder (the program's own page keeps the web view's synthesizer). */
export function soundRecorder() {
  const record = { started: [] };
  window.__speech = record;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function started(...args) {
    let mark = null;
    for (const f of document.querySelectorAll('iframe')) {
      try { const h = f.contentWindow.CSS.highlights.get('tts'); if (h) mark = [...h][0].toString(); } catch { /* other origin */ }
    }
    record.started.push({ duration: this.buffer?.duration ?? 0, state: this.context.state, mark });
    const ctx = this.context;
    Object.defineProperty(record, 'context', { get: () => ({ state: ctx.state, time: ctx.currentTime }), configurable: true });
    return start.apply(this, args);
  };
}
