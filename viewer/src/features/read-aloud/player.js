// The read-aloud player: speaks the frame on screen sentence by sentence with the engine its language
// calls for, marks each sentence, turns pages so the sentence stays on screen and goes on into the next
// chapter. Every play, restart and stop starts a new generation; work of an older one (a page turn, a
// synthesis answer, a timer) ends at its next check without effect.
import { createWebSpeechEngine } from './web-engine.js';
import { createNativeEngine } from './native-engine.js';
import { readFrameText } from './frame-text.js';
import { browserMark } from './mark.js';
import { choosePlayerVoice, chooseVoice, clampRate, RATE_KEY, VOICE_KEY } from './voices.js';

export const TEXTS = {
  unsupported: '이 엔진은 읽어주기를 지원하지 않습니다',
  noText: '읽을 본문이 없습니다',
  lost: '읽던 자리를 잃었습니다',
  end: '읽어주기 끝',
};

const TURN_WAIT = 320;
const MAX_TURNS_TO_SENTENCE = 8;
const MAX_TURNS_TO_NEXT_FRAME = 12;
const LOOKS_PER_TURN = 5;
const PAUSE_POLL = 200;
const RESTART_DELAY = 60;
const REPAINT_TRIES = 10;

const defaultStorage = {
  get: (k) => { try { return localStorage.getItem(k); } catch { return null; } },
  set: (k, v) => { try { localStorage.setItem(k, v); } catch { /* full */ } },
};

/**
 * Options: frame, pageDelta, next, ensureRules, onState, onVoices, status, nativeVoices, bookLang; and,
 * for tests and the page's wiring, synth, Utterance, storage ({get, set}), textOf, mark, wait,
 * webEngine, nativeEngine.
 */
export function createReadAloud(options) {
  const o = {
    onState: () => {}, onVoices: () => {}, status: () => {}, nativeVoices: () => [], bookLang: () => '',
    ensureRules: () => {}, storage: defaultStorage, textOf: readFrameText, mark: browserMark,
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
    ...options,
  };
  const synth = 'synth' in options ? options.synth : globalThis.speechSynthesis;
  const Utterance = 'Utterance' in options ? options.Utterance : globalThis.SpeechSynthesisUtterance;

  let state = 'idle';
  let generation = 0;
  let current = null;
  let index = 0;
  let rate = clampRate(o.storage.get(RATE_KEY));
  let voiceName = o.storage.get(VOICE_KEY) ?? '';
  let voices = [];

  const web = o.webEngine ?? createWebSpeechEngine({
    synth, Utterance, voiceFor: (lang) => chooseVoice(voices, lang, voiceName), onError: (t) => o.status(t),
  });
  const native = o.nativeEngine ?? createNativeEngine({
    voiceFor: (lang) => choice(lang).nativeId ?? '', onError: (t) => o.status(t),
  });
  web.setRate(rate);
  native.setRate(rate);

  function choice(lang) {
    return choosePlayerVoice({ natives: o.nativeVoices(), web: voices, lang, stored: voiceName });
  }
  const engineFor = (lang) => (choice(lang).nativeId ? native : web);

  function readVoices() {
    try { voices = Array.from(synth?.getVoices?.() ?? []); } catch { voices = []; }
    o.onVoices(voices);
  }
  readVoices();
  try { synth?.addEventListener?.('voiceschanged', readVoices); } catch { /* no event */ }

  function setState(s) {
    if (s === state) return;
    state = s;
    o.onState(s);
  }

  const live = (mine) => mine === generation;
  const textOf = (ref) => (ref ? o.textOf(ref, o.bookLang()) : null);
  const isValid = (ft) => !!ft && (ft.valid ? ft.valid() : true);

  function stopEngines() {
    web.stop();
    native.stop();
  }

  /** The first sentence on the current screen or after it (sentences without a box are passed over). */
  function firstOnScreen(ft) {
    for (let i = 0; i < ft.items.length; i++) {
      const range = ft.range(i);
      const d = range ? o.pageDelta(ft.w, range) : null;
      if (d !== null && d >= 0) return i;
    }
    return 0;
  }

  function paint(ft, range) {
    if (range) o.mark.paint(ft.w, range, o.ensureRules);
    else o.mark.clear();
  }

  async function waitWhilePaused(mine) {
    while (live(mine) && state === 'paused') await o.wait(PAUSE_POLL);
  }

  /** Turns on into the next frame with sentences; false when none comes after 12 turns. */
  async function followNext(mine) {
    let last = { w: current.w, href: current.href };
    for (let t = 0; t < MAX_TURNS_TO_NEXT_FRAME; t++) {
      await waitWhilePaused(mine);
      if (!live(mine)) return false;
      o.next();
      for (let k = 0; k < LOOKS_PER_TURN; k++) {
        await o.wait(TURN_WAIT);
        if (!live(mine)) return false;
        const ref = o.frame();
        if (!ref || (ref.w === last.w && ref.href === last.href)) continue;
        const ft = textOf(ref);
        if (ft?.items.length) {
          current = ft;
          index = 0;
          return true;
        }
        last = ref;
        break;
      }
    }
    return false;
  }

  /** Turns pages until the sentence's range is on screen (at most 8 turns); its range, rebuilt after each. */
  async function bringOnScreen(mine) {
    let range = current.range(index);
    for (let turns = 0; range && turns < MAX_TURNS_TO_SENTENCE; turns++) {
      const d = o.pageDelta(current.w, range);
      if (!(d > 0)) break;
      await waitWhilePaused(mine);
      if (!live(mine)) return null;
      o.next();
      await o.wait(TURN_WAIT);
      if (!live(mine) || !isValid(current)) return null;
      range = current.range(index);
    }
    return range;
  }

  async function loop(mine) {
    while (live(mine)) {
      if (!isValid(current)) {
        const ft = textOf(o.frame());
        if (!ft?.items.length || !isValid(ft)) { stop(TEXTS.lost); return; }
        index = sameText(current, ft) ? Math.min(index, ft.items.length - 1) : firstOnScreen(ft);
        current = ft;
      }
      if (index >= current.items.length) {
        if (!(await followNext(mine))) {
          if (live(mine)) stop(TEXTS.end);
          return;
        }
        continue;
      }
      const range = await bringOnScreen(mine);
      if (!live(mine)) return;
      if (!isValid(current)) continue;
      paint(current, range);
      const ok = await engineFor(current.lang).speakOne(current.items[index].text, current.lang);
      if (!live(mine)) return;
      if (!ok) { stop(); return; }
      index++;
    }
  }

  function stop(text) {
    generation++;
    current = null;
    index = 0;
    o.mark.clear();
    stopEngines();
    setState('idle');
    if (text) o.status(text);
  }

  function restart() {
    const ft = current;
    const i = index;
    const mine = ++generation;
    stopEngines();
    current = ft;
    index = i;
    setState('speaking');
    o.wait(RESTART_DELAY).then(() => { if (live(mine)) loop(mine); });
  }

  let repaintWaiting = false;

  /**
   * Marks the current sentence again from the offset map, after a relayout or a reload of its frame: a
   * frame of the same chapter with the same text keeps the sentence. A frame still being rebuilt is looked
   * for again a few times; anything else is left to the loop.
   */
  function repaint(tries = REPAINT_TRIES) {
    if (state === 'idle' || !current) return;
    if (!isValid(current)) {
      const ft = textOf(o.frame());
      if (!sameText(current, ft) || !isValid(ft)) {
        if (tries > 0 && !repaintWaiting) {
          const mine = generation;
          repaintWaiting = true;
          o.wait(TURN_WAIT).then(() => { repaintWaiting = false; if (live(mine)) repaint(tries - 1); });
        }
        return;
      }
      current = ft;
    }
    paint(current, current.range(index));
  }

  return {
    get supported() { return !!(synth && Utterance) || o.nativeVoices().length > 0; },
    get state() { return state; },
    get rate() { return rate; },
    get voices() { return voices; },
    get voiceName() { return voiceName; },
    play() {
      if (!this.supported) { o.status(TEXTS.unsupported); return; }
      if (state === 'paused') {
        web.resume();
        native.resume();
        setState('speaking');
        repaint();
        return;
      }
      if (state === 'speaking') return;
      const ft = textOf(o.frame());
      if (!ft?.items.length) { o.status(TEXTS.noText); return; }
      const mine = ++generation;
      stopEngines();
      current = ft;
      index = firstOnScreen(ft);
      setState('speaking');
      loop(mine);
    },
    pause() {
      if (state !== 'speaking') return;
      web.pause();
      native.pause();
      setState('paused');
    },
    stop,
    setRate(value) {
      const r = clampRate(value);
      if (r === rate) return;
      rate = r;
      o.storage.set(RATE_KEY, String(r));
      web.setRate(r);
      native.setRate(r);
      if (state === 'speaking') restart();
    },
    setVoice(name) {
      voiceName = String(name ?? '');
      o.storage.set(VOICE_KEY, voiceName);
      if (state === 'speaking') restart();
    },
    repaint: () => repaint(),
  };
}

function sameText(a, b) {
  if (!a || !b || a.href !== b.href || a.items.length !== b.items.length) return false;
  return a.items.every((s, i) => s.text === b.items[i].text);
}
