// The audiobook viewer: one audio element playing the reading order track by track, a track list, and
// the place (track and time) kept per book. Tracks stream from the book's address with byte ranges, so
// seeking in a long track never waits for the whole file.
import { trackLabel, clampIndex, audioKey, parseAudioPlace, audioPlaceText } from './places.js';
import { safeSetItem, setStatus, clearStatus } from '../services/status.js';
import { bookSignal } from '../core/events.js';

const SAVE_EVERY_MS = 2000;

function element(tag, className) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return el;
}

/** options: container, baseUrl, manifest, bookId, setPage. Returns {hooks, cleanup}. */
export function createAudioViewer({ container, baseUrl, manifest, bookId, setPage }) {
  const signal = bookSignal();
  const tracks = (Array.isArray(manifest?.readingOrder) ? manifest.readingOrder : []).map((item) => ({
    url: new URL(String(item?.href ?? ''), baseUrl).href,
    name: typeof item?.title === 'string' && item.title ? item.title : String(item?.href ?? ''),
    label: trackLabel(item),
  }));
  const key = audioKey(bookId);

  const root = element('div', 'audio-viewer');
  const nowPlaying = element('div', 'now-playing');
  const audio = element('audio');
  audio.controls = true;
  audio.preload = 'metadata';
  const list = element('ol', 'track-list');
  const items = tracks.map((track, k) => {
    const li = element('li');
    li.textContent = track.label;
    li.addEventListener('click', () => play(k, 0, true));
    return li;
  });
  list.append(...items);
  root.append(nowPlaying, audio, list);
  container.append(root);

  let current = 0;
  let loads = 0;
  let seekPending = false;
  let wantsPlay = false;
  let lastSave = null;

  const save = (t) => safeSetItem(key, audioPlaceText(current, t));

  /** Makes track k ready at time t, playing when `start`. */
  function play(k, t, start) {
    current = clampIndex(k, tracks.length);
    const mine = ++loads;
    wantsPlay = start;
    seekPending = t > 0;
    audio.src = tracks[current].url;
    if (t > 0) {
      audio.addEventListener('loadedmetadata', () => {
        if (mine !== loads) return;
        audio.currentTime = t;
        seekPending = false;
      }, { once: true, signal });
    }
    if (start) audio.play().catch(() => { /* refused: the track stays ready with its controls */ });
    items.forEach((li, i) => li.classList.toggle('active', i === current));
    nowPlaying.textContent = tracks[current].name;
    setPage(current + 1, tracks.length);
    // The element has not reached t yet: store t itself, or a place just restored is lost on a quick close.
    save(t);
    return true;
  }

  audio.addEventListener('timeupdate', () => {
    if (seekPending) return;
    const now = performance.now();
    if (lastSave !== null && now - lastSave <= SAVE_EVERY_MS) return;
    lastSave = now;
    save(audio.currentTime);
  }, { signal });

  audio.addEventListener('play', () => { wantsPlay = true; }, { signal });

  audio.addEventListener('ended', () => {
    if (current < tracks.length - 1) play(current + 1, 0, true);
  }, { signal });

  // A track that cannot be loaded must not stall the book: say so and go on with the next one. The
  // words stay until a track plays.
  let failureText = '';
  audio.addEventListener('error', () => {
    const failed = tracks[current];
    const more = current < tracks.length - 1;
    console.warn('audio track failed:', failed.url, audio.error?.code, audio.error?.message);
    failureText = `로딩 실패 : 트랙을 재생하지 못했습니다 (${failed.name}).${more ? ' 다음 트랙으로 넘어갑니다.' : ''}`;
    setStatus(failureText);
    if (more) play(current + 1, 0, wantsPlay);
  }, { signal });
  audio.addEventListener('playing', () => {
    if (!failureText) return;
    clearStatus(failureText);
    failureText = '';
  }, { signal });

  // Closing the window mid-track keeps the exact time, not the last two-second save.
  window.addEventListener('pagehide', () => { if (!seekPending) save(audio.currentTime); }, { signal });

  const stored = parseAudioPlace(localStorage.getItem(key));
  if (tracks.length) play(stored.i, stored.t, false);

  const last = () => tracks.length - 1;
  return {
    hooks: {
      next: () => play(Math.min(current + 1, last()), 0, true),
      prev: () => play(current - 1, 0, true),
      goto: (n) => play(Number(n) - 1, 0, true),
      first: () => play(0, 0, true),
      last: () => play(last(), 0, true),
    },
    cleanup() {
      if (!seekPending && tracks.length) save(audio.currentTime);
      audio.pause();
      // Let go of the stream, which would otherwise stay open until the element is collected.
      audio.removeAttribute('src');
      audio.load();
      root.remove();
    },
  };
}
