/*
 * The page side of the bridge to the native shell. (Same text as viewer/BRIDGE.md.)
 *
 * Presence: the page runs inside the program exactly when `window.__vvInvoke` is a function when this
 * module loads; the shell adds it with `Runtime.addBinding({name: "__vvInvoke"})` before navigating
 * to the page. Without it the page runs in plain-browser mode.
 *
 * Page -> shell: `__vvInvoke(JSON.stringify({id, cmd, args}))`
 *   id   positive integer, unique per page load; every call gets exactly one answer
 *   cmd  a program command ("library_list", ...) or a shell built-in "plugin:<group>|<name>"
 *   args always an object
 *
 * Shell -> page, by evaluating script in the main frame on `window.__vvBridge`:
 *   resolve(id, value)          success; value written as a JSON literal in the expression
 *   resolveBytes(id, "<b64>")   success with raw bytes (tts_synthesize); resolves with an ArrayBuffer
 *   reject(id, "<text>")        failure; the promise rejects with that plain string
 *   emit("<event>", payload)    an event of the window (open-progress, open-error, open-manifest,
 *                               open-page, tts-voice-progress); payload a JSON literal
 * Answers to unknown ids are ignored. The page never calls plugin:event|listen: every event comes by
 * emit and is filtered here.
 *
 * Shell built-ins the page calls:
 *   plugin:app|name {} -> text          plugin:app|version {} -> text
 *   plugin:window|is_fullscreen {} -> boolean
 *   plugin:window|set_fullscreen {value: boolean} -> null
 *   plugin:window|set_theme {value: "dark"|"light"} -> null
 *   plugin:dialog|message {message, title, kind: "warning", okLabel, cancelLabel}
 *                                       -> true when confirmed (or the pressed button's label)
 *   plugin:log|log {level: "error"|"warn"|"info", message} -> null
 */

const pending = new Map();
const listeners = new Map();
let nextId = 1;

/** True when the native bridge was present at start. */
export const isApp = typeof window !== 'undefined' && typeof window.__vvInvoke === 'function';

function settle(id, ok, value) {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  if (ok) entry.resolve(value);
  else entry.reject(value);
}

function base64ToBuffer(b64) {
  const bin = atob(String(b64 || ''));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes.buffer;
}

const nativeSide = {
  resolve(id, value) { settle(id, true, value === undefined ? null : value); },
  resolveBytes(id, b64) {
    // A broken answer must still settle the call, or its caller waits for ever.
    let bytes;
    try { bytes = base64ToBuffer(b64); } catch { settle(id, false, 'bridge: answer is not base64'); return; }
    settle(id, true, bytes);
  },
  reject(id, text) { settle(id, false, typeof text === 'string' ? text : String(text)); },
  emit(event, payload) {
    for (const cb of listeners.get(event) || []) {
      try { cb(payload); } catch (e) { console.error('event handler', event, e); }
    }
  },
};

if (typeof window !== 'undefined') {
  Object.defineProperty(window, '__vvBridge', { value: Object.freeze(nativeSide), configurable: false });
}

/**
 * Sends one command. Resolves with its result; rejects with the failure text (a string).
 * In plain-browser mode every call rejects, since there is no native side.
 */
export function invoke(cmd, args = {}) {
  if (!isApp) return Promise.reject(`Command ${cmd} not available in the browser`);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      window.__vvInvoke(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      pending.delete(id);
      reject(String(e && e.message ? e.message : e));
    }
  });
}

/** Subscribes to a native event; returns the unsubscribe function. */
export function listen(event, cb) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(cb);
  return () => listeners.get(event)?.delete(cb);
}

/** Calls a shell built-in: group "window", name "set_theme" -> "plugin:window|set_theme". */
export function shell(group, name, args = {}) {
  return invoke(`plugin:${group}|${name}`, args);
}
