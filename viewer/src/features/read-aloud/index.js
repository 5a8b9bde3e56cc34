// Read-aloud in the reader: the one player of the page, its panel, and the catalogue of built-in voices
// with installation and removal. Opening another book and every layout change stop the player through
// the reader's events.
import './read-aloud.css';
import { $ } from '../../core/dom.js';
import { shownBook } from '../../core/book.js';
import { on } from '../../core/events.js';
import { ensureHighlightRules } from '../../core/text/index.js';
import { setStatus, safeSetItem, failureMessage } from '../../services/status.js';
import { isApp, ttsListVoices, ttsInstallVoice, ttsRemoveVoice, onVoiceProgress } from '../../services/commands.js';
import { trackEvent } from '../../services/usage-events/index.js';
import { createReadAloud } from './player.js';
import { readingFrame, sentencePageDelta } from './frames.js';
import { readFrameText } from './frame-text.js';
import { nativeVoicesOf, migratedVoiceName, VOICE_KEY, RATE_STEP } from './voices.js';
import {
  renderTtsState, renderRate, fillVoiceSelect, renderVoiceCatalogue, showVoiceProgress,
} from './panel.js';

const LAYOUT_STOP = '조판이 바뀌어 읽어주기를 멈췄습니다';

// The last voice list of the native side, the installations this page started, their last progress
// texts and the failures of the last attempts, by voice id.
let voiceCatalogue = [];
const installingVoices = new Set();
const progress = new Map();
const failures = new Map();

let player = null;

const storage = {
  get: (k) => { try { return localStorage.getItem(k); } catch { return null; } },
  set: (k, v) => safeSetItem(k, v),
};

/** A frame's text, with the time it took on the console (a long chapter is read whole). */
function timedFrameText(ref, bookLang) {
  const t0 = performance.now();
  const ft = readFrameText(ref, bookLang);
  if (ft) console.info(`읽어주기 본문: ${ft.items.length}문장, ${(performance.now() - t0).toFixed(1)} ms`, ft.href);
  return ft;
}

/** Names stored by an earlier release, one per language, now name the one built-in voice. */
export function migrateStoredVoice() {
  const next = migratedVoiceName(storage.get(VOICE_KEY));
  if (next) storage.set(VOICE_KEY, next);
}

const fillSelect = (webVoices = player?.voices ?? []) => fillVoiceSelect(webVoices, voiceCatalogue, player?.voiceName ?? '');

function updateTtsButton() {
  $('tts-btn').hidden = !player.supported && voiceCatalogue.length === 0;
}

function drawCatalogue() {
  renderVoiceCatalogue(voiceCatalogue, {
    installing: installingVoices, progress, failures, onInstall: startVoiceInstall, onRemove: startVoiceRemoval,
  });
}

async function refreshVoices() {
  const list = await ttsListVoices();
  voiceCatalogue = Array.isArray(list) ? list.filter((v) => v && typeof v.id === 'string') : [];
  drawCatalogue();
  fillSelect();
  updateTtsButton();
}

const refreshAfterChange = () => refreshVoices().catch((e) => setStatus(`error: ${failureMessage(e)}`));

async function startVoiceInstall(id) {
  installingVoices.add(id);
  failures.delete(id);
  drawCatalogue();
  try {
    await ttsInstallVoice(id);
    setStatus('완료');
  } catch (e) {
    const text = `음성 설치 실패: ${failureMessage(e)}`;
    failures.set(id, text);
    setStatus(text);
  } finally {
    installingVoices.delete(id);
    progress.delete(id);
  }
  // The voice in use stays as it was: a failed installation leaves the installed files untouched, and
  // the list is read again from what is on disk.
  await refreshAfterChange();
}

async function startVoiceRemoval(id) {
  if (player.state !== 'idle') player.stop();
  failures.delete(id);
  try {
    await ttsRemoveVoice(id);
  } catch (e) {
    setStatus(`음성 삭제 실패: ${failureMessage(e)}`);
  }
  await refreshAfterChange();
}

function onProgress(p) {
  if (!p || typeof p.id !== 'string') return;
  const text = showVoiceProgress(p);
  if (text && installingVoices.has(p.id)) progress.set(p.id, text);
  else progress.delete(p.id);
}

function wirePanel(panels, places) {
  $('tts-btn').addEventListener('click', () => panels.togglePanel('tts-panel'));
  $('tts-play').addEventListener('click', () => {
    if (places.resumeQuestionVisible()) { setStatus('이어볼지 먼저 선택해 주세요'); return; }
    trackEvent('tts_start');
    player.play();
  });
  $('tts-pause').addEventListener('click', () => { trackEvent('tts_pause'); player.pause(); });
  $('tts-stop').addEventListener('click', () => { trackEvent('tts_stop'); player.stop(); });
  $('tts-rate-dec').addEventListener('click', () => { player.setRate(player.rate - RATE_STEP); renderRate(player.rate); });
  $('tts-rate-inc').addEventListener('click', () => { player.setRate(player.rate + RATE_STEP); renderRate(player.rate); });
  $('tts-voice-sel').addEventListener('change', (ev) => player.setVoice(ev.target.value));
}

/**
 * Makes the page's player and wires its panel (once, at start). `panels` opens the panel, `places` says
 * whether the resume question waits, `turning.nextPage` turns to the sentence being read.
 */
export function startReadAloud({ panels, places, turning }) {
  migrateStoredVoice();
  player = createReadAloud({
    frame: readingFrame,
    pageDelta: sentencePageDelta,
    next: turning.nextPage,
    ensureRules: ensureHighlightRules,
    onState: renderTtsState,
    onVoices: (list) => fillSelect(list),
    status: setStatus,
    nativeVoices: () => nativeVoicesOf(voiceCatalogue),
    bookLang: () => shownBook.language,
    storage,
    textOf: timedFrameText,
  });
  wirePanel(panels, places);
  renderTtsState(player.state);
  renderRate(player.rate);
  fillSelect();
  updateTtsButton();

  on('book-clear', () => player.stop());
  on('layout-change', () => player.stop(player.state !== 'idle' ? LAYOUT_STOP : undefined));
  // After a relayout (the continuous view rebuilds its frames and then reports its place) the sentence is
  // marked again from its offsets, also while paused.
  on('layout-settled', () => player.repaint());
  on('position-changed', () => player.repaint());
  window.addEventListener('pagehide', () => player.stop());

  if (isApp) {
    try {
      onVoiceProgress(onProgress);
      refreshVoices().catch((e) => console.error('tts voices init:', e));
    } catch (e) {
      console.error('tts voices init:', e);
    }
  }
}
