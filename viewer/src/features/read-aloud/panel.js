// The read-aloud panel's elements: play controls, rate, the voice select and the catalogue of built-in
// voices. Every name, language and licence from a voice list is put on the page as text.
import { $ } from '../../core/dom.js';
import { onTrustedInput } from '../../services/trusted.js';
import {
  rateLabel, RATE_MIN, RATE_MAX, webVoiceLabel, nativeVoiceLabel, selectedVoiceValue, voiceSubline, progressText,
  NATIVE_PREFIX,
} from './voices.js';

export function renderTtsState(state) {
  $('tts-play').disabled = state === 'speaking';
  $('tts-pause').disabled = state !== 'speaking';
  $('tts-stop').disabled = state === 'idle';
  $('tts-btn').classList.toggle('active', state !== 'idle');
}

export function renderRate(rate) {
  $('tts-rate-label').textContent = rateLabel(rate);
  $('tts-rate-dec').disabled = rate <= RATE_MIN;
  $('tts-rate-inc').disabled = rate >= RATE_MAX;
}

function option(value, text) {
  const el = document.createElement('option');
  el.value = value;
  el.textContent = text;
  return el;
}

/** Automatic, then the installed built-in voices, then the web view's voices. */
export function fillVoiceSelect(webVoices, catalogue, stored) {
  const sel = $('tts-voice-sel');
  const options = [option('', '자동 (본문 언어)')];
  for (const v of catalogue) if (v.installed) options.push(option(`${NATIVE_PREFIX}${v.id}`, nativeVoiceLabel(v)));
  for (const v of webVoices) options.push(option(v.name, webVoiceLabel(v)));
  sel.replaceChildren(...options);
  sel.value = selectedVoiceValue(stored, catalogue, webVoices);
}

function voiceItem(v, { installing, progress, failures, onInstall, onRemove }) {
  const li = document.createElement('li');
  li.dataset.id = v.id;
  const meta = document.createElement('div');
  meta.className = 'voice-meta';
  const name = document.createElement('span');
  name.className = 'voice-name';
  name.textContent = v.name;
  const sub = document.createElement('span');
  sub.className = 'voice-sub';
  sub.textContent = voiceSubline(v);
  sub.title = String(v.license ?? '');
  meta.append(name, sub);
  const state = document.createElement('span');
  state.className = 'voice-progress';
  // A redraw during an installation keeps its last progress; a failed one shows why until the next try.
  state.textContent = progress.get(v.id) ?? failures.get(v.id) ?? '';
  state.classList.toggle('failed', !progress.has(v.id) && failures.has(v.id));
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'tool-button tool-button--text';
  button.textContent = v.installed ? '삭제' : '설치';
  button.disabled = installing.has(v.id);
  // Installing downloads and removing deletes: only on the user's own click.
  button.addEventListener('click', onTrustedInput((ev) => {
    ev.stopPropagation();
    if (v.installed) onRemove(v.id); else onInstall(v.id);
  }));
  li.append(meta, state, button);
  return li;
}

/** The catalogue list (shown only when the catalogue has voices). */
export function renderVoiceCatalogue(catalogue, context) {
  if (!catalogue.length) return;
  $('tts-voices').hidden = false;
  $('tts-voice-list').replaceChildren(...catalogue.map((v) => voiceItem(v, context)));
}

/** Writes an installation event into its voice's item; returns the text written ('' clears it). */
export function showVoiceProgress(p) {
  const text = progressText(p);
  for (const li of $('tts-voice-list').children) {
    if (li.dataset.id !== p?.id) continue;
    const span = li.querySelector('.voice-progress');
    if (span) {
      span.textContent = text;
      span.classList.remove('failed');
    }
  }
  return text;
}
