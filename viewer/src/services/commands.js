// One thin wrapper per native command, event and shell built-in. The page's other modules call these,
// never the bridge directly.
import { invoke, listen, shell, isApp } from './bridge.js';
import { noteOpenError } from './status.js';

export { isApp };

export const openEpub = (path) => invoke('open_epub', { path });
export const openEpubUrl = (url, ...rest) => invoke('open_epub_url', rest.length ? { url, sha: rest[0] ?? null } : { url });
export const pickPublication = (extensions) => invoke('pick_publication', { extensions });
export const libraryList = () => invoke('library_list');
export const libraryOpen = (file) => invoke('library_open', { file });
export const libraryRemove = (file) => invoke('library_remove', { file });
export const closeBook = () => invoke('close_book');
export const initialPage = () => invoke('initial_page');
export const initialDeepLink = () => invoke('initial_deep_link');
export const annotsLoad = () => invoke('annots_load');
// The program refuses an annotation record over 20 MiB; the page refuses it first, with the program's own
// words, rather than hand the program tens of MiB to read only to refuse them.
const ANNOTS_LIMIT = 20 * 1048576;
export function annotsSave(json) {
  const bytes = typeof json === 'string' && json.length * 3 > ANNOTS_LIMIT ? new TextEncoder().encode(json).length : 0;
  if (bytes > ANNOTS_LIMIT) {
    const mib = Math.floor(bytes / 1048576);
    return Promise.reject(`주석 파일이 너무 큽니다(${mib}MB, 상한 20MB). 이미지를 줄여 주세요.`);
  }
  return invoke('annots_save', { json });
}
export const wipeAppData = () => invoke('wipe_app_data');
export const ttsListVoices = () => invoke('tts_list_voices');
export const ttsInstallVoice = (id) => invoke('tts_install_voice', { id });
export const ttsRemoveVoice = (id) => invoke('tts_remove_voice', { id });
export const ttsSynthesize = (id, text, speed, lang) => invoke('tts_synthesize', { id, text, speed, lang });
export const uploadEvents = (batch) => invoke('upload_events', { batch });

export async function takeOpenError() {
  const err = await invoke('take_open_error');
  if (err) noteOpenError(err);
  return err ?? null;
}

export function pickImage() {
  if (isApp) return invoke('pick_image');
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      if (!file) return resolve(null);
      const reader = new FileReader();
      reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
      reader.onerror = () => resolve(null);
      reader.readAsDataURL(file);
    });
    input.addEventListener('cancel', () => resolve(null));
    input.click();
  });
}

// Events
export const onOpenProgress = (cb) => listen('open-progress', (p) => { if (p) cb(p); });
export const onOpenManifest = (cb) => listen('open-manifest', (u) => { if (u) cb(u); });
export const onOpenPage = (cb) => listen('open-page', (u) => { if (u) cb(u); });
export const onVoiceProgress = (cb) => listen('tts-voice-progress', cb);
export const onOpenError = (cb) => listen('open-error', (p) => {
  if (p) noteOpenError(p);
  if (p) cb(p);
});

// Shell built-ins (or the browser's own in plain-browser mode)
export async function isFullscreen() {
  if (isApp) return !!(await shell('window', 'is_fullscreen'));
  return !!document.fullscreenElement;
}

export async function toggleFullscreen() {
  if (isApp) {
    const on = await isFullscreen();
    await shell('window', 'set_fullscreen', { value: !on });
    return;
  }
  if (document.fullscreenElement) await document.exitFullscreen();
  else await document.documentElement.requestFullscreen();
}

export async function exitFullscreen() {
  if (isApp) {
    if (await isFullscreen()) await shell('window', 'set_fullscreen', { value: false });
    return;
  }
  if (document.fullscreenElement) await document.exitFullscreen();
}

export async function setWindowTheme(dark) {
  if (!isApp) return;
  await shell('window', 'set_theme', { value: dark ? 'dark' : 'light' });
}

export const appVersion = () => shell('app', 'version');

export async function appInfo() {
  const [name, version] = await Promise.all([shell('app', 'name'), shell('app', 'version')]);
  return { name, version };
}

export async function askConfirm(message, title) {
  if (!isApp) return window.confirm(message);
  const okLabel = '삭제';
  const answer = await shell('dialog', 'message', { message, title, kind: 'warning', okLabel, cancelLabel: '취소' });
  return answer === true || answer === okLabel;
}

export const sendLog = (level, message) => shell('log', 'log', { level, message });
