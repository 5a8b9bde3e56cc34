// Speech with the web view's own synthesizer. Each sentence is one utterance; an utterance settles once,
// on its end, its error, or a watchdog for synthesizers that never report the end.

const SILENT_ERRORS = new Set(['interrupted', 'canceled']);

export function createWebSpeechEngine({
  synth, voiceFor, onError,
  Utterance = globalThis.SpeechSynthesisUtterance,
  every = (fn, ms) => setInterval(fn, ms), cancel = (id) => clearInterval(id),
}) {
  let rate = 1;
  let paused = false;
  // Utterances stay referenced until they settle: one that is collected never reports its end.
  const inFlight = new Map();

  function speakOne(text, lang) {
    if (!synth || !Utterance) return Promise.resolve(false);
    return new Promise((resolve) => {
      const u = new Utterance(text);
      const voice = voiceFor(lang);
      if (voice) u.voice = voice;
      u.lang = voice?.lang || lang || '';
      u.rate = rate;
      let idle = 0;
      let timer = null;
      const settle = (ok) => {
        if (!inFlight.has(u)) return;
        inFlight.delete(u);
        cancel(timer);
        resolve(ok);
      };
      inFlight.set(u, settle);
      u.onend = () => settle(true);
      u.onerror = (ev) => {
        const code = ev?.error;
        if (!SILENT_ERRORS.has(code)) onError(`읽어주기 오류: ${code}`);
        settle(false);
      };
      timer = every(() => {
        if (synth.speaking || synth.pending || paused) idle = 0;
        else if (++idle >= 2) settle(true);
      }, 1000);
      synth.speak(u);
    });
  }

  return {
    speakOne,
    stop() {
      const leftPaused = paused || !!synth?.paused;
      paused = false;
      // Settle first: a synthesizer that drops cancelled utterances without an event must not leave one pending.
      for (const settle of [...inFlight.values()]) settle(false);
      synth?.cancel();
      if (leftPaused) synth?.resume();
    },
    pause() { paused = true; synth?.pause(); },
    resume() { paused = false; synth?.resume(); },
    setRate(r) { rate = r; },
  };
}
