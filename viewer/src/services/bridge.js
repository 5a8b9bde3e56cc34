/*
 * The page side of the bridge to the native shell. (Same text as viewer/BRIDGE.md.)
 *
 * Presence: the page runs inside the program exactly when `window.__vvInvoke` is a function when this
 * module loads; the shell adds it with `Runtime.addBinding({name: "__vvInvoke"})` before navigating
 * to the page. Without it the page runs in plain-browser mode.
 *
 * Book frames share the page's origin. No script of a book runs in them (every chapter is cleaned of
 * scripts before it is shown, and a frame admits only the reader's own scripts, by the page's nonce); in
 * depth, should one run anyway, what the page leaves on its globals would be within its reach. This module
 * therefore takes the binding and every built-in it calls (String, JSON.stringify, Object.*, Array.isArray,
 * Promise, Blob, URL, and the getters and methods of events, elements and URLs it reads) into its own
 * closure when it loads (before any book frame exists), and deletes `window.__vvInvoke`. The shell makes a
 * secret key for each page load and hands it to this module only; every call carries the key and every
 * answer and event comes with it, so neither a book frame's own binding, nor the page's globals, nor
 * built-ins replaced later can make a command run or change the command or arguments of a call.
 *
 * Page -> shell, through the captured binding (texts of JSON):
 *   {"hello":true}                        once, at load: asks for this page load's key
 *   {"key":"<key>","id":n,"cmd":"…","args":{…}}
 *     id   positive integer, unique per page load; every call gets exactly one answer
 *     cmd  a program command ("library_list", ...) or a shell built-in "plugin:<group>|<name>"
 *     args always an object
 *   {"key":"<key>","id":n,"cmd":"…","args":{…},"blob":"<name>","size":bytes}
 *     a text argument of 1 Mi characters or more is left out of args and held as a Blob of its UTF-8
 *     bytes (size: the Blob's); the shell fetches it once with blob("<key>", id), reads it and puts the text back as
 *     args[name] before the command runs. Calls run in the order they were made.
 *   Calls made before the key has arrived wait for it.
 *
 * Shell -> page, by evaluating script in the main frame on `window.__vvBridge`:
 *   key("<key>")                       once per page load, the answer to hello; later calls are ignored
 *   resolve("<key>", id, value)        success; value written as a JSON literal in the expression
 *   resolveBytes("<key>", id, "<b64>") success with raw bytes (tts_synthesize); resolves with an ArrayBuffer
 *   reject("<key>", id, "<text>")      failure; the promise rejects with that plain string
 *   blob("<key>", id)                  the Blob of call id's large argument, once; null otherwise
 *   emit("<key>", "<event>", payload)  an event of the window (open-progress, open-error, open-manifest,
 *                                      open-page, tts-voice-progress); payload a JSON literal
 * Anything without the key, and answers to unknown ids, are ignored. The page never calls
 * plugin:event|listen: every event comes by emit and is filtered here.
 *
 * Shell built-ins the page calls:
 *   plugin:app|name {} -> text          plugin:app|version {} -> text
 *   plugin:window|is_fullscreen {} -> boolean
 *   plugin:window|set_fullscreen {value: boolean} -> null
 *   plugin:window|set_theme {value: "dark"|"light"} -> null
 *   plugin:dialog|message {message, title, kind: "warning", okLabel, cancelLabel}
 *                                       -> true when confirmed (or the pressed button's label)
 *   plugin:log|log {level: "error"|"warn"|"info", message} -> null
 *   plugin:opener|open_url {url} -> null   (links that open outside, below: only on the user's own click,
 *                                           never on one a script dispatched)
 */

const root = typeof window !== 'undefined' ? window : undefined;
const binding = root && typeof root.__vvInvoke === 'function' ? root.__vvInvoke : null;
if (binding) delete root.__vvInvoke;

// Built-ins, taken now: a book frame may replace the page's own later, and a call must still say what the
// page meant (a replaced String once turned the user's next library_open into library_remove). Methods and
// getters of prototypes are taken too and called through `apply`, never read off an object at call time.
const apply = Reflect.apply;
const ownDescriptor = Reflect.getOwnPropertyDescriptor;
const protoOf = Reflect.getPrototypeOf;
const StringType = String;
const stringify = JSON.stringify;
const keysOf = Object.keys;
const isArray = Array.isArray;
const createObject = Object.create;
const freeze = Object.freeze;
const defineProperty = Object.defineProperty;
const PromiseType = Promise;
const promiseThen = Promise.prototype.then;
const iteratorKey = Symbol.iterator;
const decodeBase64 = root ? root.atob : undefined;
const Bytes = Uint8Array;
const Buffer = ArrayBuffer;
const charCode = String.prototype.charCodeAt;
const BlobType = root ? root.Blob : undefined;
const URLType = root ? root.URL : undefined;

/**
 * A reader of property `name` as the page's own prototypes define it: the getter found from `Type`'s
 * prototype up, taken now. Where there is no getter (an own field of the object) the property is read.
 */
function readerOf(Type, name) {
  for (let proto = Type && Type.prototype; proto; proto = protoOf(proto)) {
    const d = ownDescriptor(proto, name);
    if (d && typeof d.get === 'function') {
      const get = d.get;
      return (obj) => apply(get, obj, []);
    }
    if (d && typeof d.value === 'function') {
      const method = d.value;
      return (obj, ...args) => apply(method, obj, args);
    }
  }
  return (obj) => obj[name];
}

const blobSize = readerOf(BlobType, 'size');
const EventType = root ? root.Event : undefined;
const MouseEventType = root ? root.MouseEvent : undefined;
const eventTarget = readerOf(EventType, 'target');
const eventPrevented = readerOf(EventType, 'defaultPrevented');
const preventDefault = readerOf(EventType, 'preventDefault');
const mouseButton = readerOf(MouseEventType, 'button');
const [metaKey, altKey, ctrlKey, shiftKey] = ['metaKey', 'altKey', 'ctrlKey', 'shiftKey'].map((k) => readerOf(MouseEventType, k));
const nodeType = readerOf(root ? root.Node : undefined, 'nodeType');
const closest = readerOf(root ? root.Element : undefined, 'closest');
const AnchorType = root ? root.HTMLAnchorElement : undefined;
const linkTarget = readerOf(AnchorType, 'target');
const linkHref = readerOf(AnchorType, 'href');
const urlProtocol = readerOf(URLType, 'protocol');
const urlHref = readerOf(URLType, 'href');
const locationHref = () => (root ? root.location.href : '');

/** True when the native bridge was present at start. */
export const isApp = binding !== null;

let keyPrefix = null; // '{"key":"<key>",' once the key has arrived
let key = null;
let nextId = 1;
// Tables without prototypes: nothing a book frame does to Object.prototype reaches them.
const pending = createObject(null);
const waiting = createObject(null);
let waitingCount = 0;
const listeners = createObject(null);
let nextListener = 1;
// Large text arguments, by call id, until the shell reads them (see blobArgument).
const blobs = createObject(null);
// From this length on a text argument goes as a Blob: the binding path costs the browser several times
// more per byte, and blocks the page while it runs.
const BLOB_FROM = 1 << 20;

// JSON text of a call's arguments, built by hand: JSON.stringify would consult toJSON on prototypes.
function encode(value) {
  if (value === null || value === undefined) return 'null';
  const type = typeof value;
  if (type === 'string' || type === 'number' || type === 'boolean') return stringify(value);
  if (type !== 'object') return 'null';
  let out = '';
  if (isArray(value)) {
    for (let i = 0; i < value.length; i++) out += (i ? ',' : '') + encode(value[i]);
    return '[' + out + ']';
  }
  const names = keysOf(value);
  for (let i = 0; i < names.length; i++) {
    const item = value[names[i]];
    const itemType = typeof item;
    if (item === undefined || itemType === 'function' || itemType === 'symbol') continue;
    out += (out ? ',' : '') + stringify(names[i]) + ':' + encode(item);
  }
  return '{' + out + '}';
}

function send(fields) {
  if (keyPrefix === null) {
    waiting[waitingCount++] = fields;
    return;
  }
  binding(keyPrefix + fields + '}');
}

function ours(k) {
  return key !== null && k === key;
}

function settle(id, ok, value) {
  delete blobs[id];
  const entry = pending[id];
  if (!entry) return;
  delete pending[id];
  if (ok) entry.resolve(value);
  else entry.reject(value);
}

function base64ToBuffer(b64) {
  const bin = apply(decodeBase64, root, [typeof b64 === 'string' ? b64 : '']);
  const buffer = new Buffer(bin.length);
  const bytes = new Bytes(buffer);
  for (let i = 0; i < bin.length; i++) bytes[i] = apply(charCode, bin, [i]);
  return buffer;
}

const nativeSide = {
  key(k) {
    if (key !== null || typeof k !== 'string' || k === '') return;
    key = k;
    keyPrefix = '{"key":' + stringify(k) + ',';
    for (let i = 0; i < waitingCount; i++) {
      const fields = waiting[i];
      delete waiting[i];
      binding(keyPrefix + fields + '}');
    }
    waitingCount = 0;
  },
  resolve(k, id, value) {
    if (ours(k)) settle(id, true, value === undefined ? null : value);
  },
  resolveBytes(k, id, b64) {
    if (!ours(k)) return;
    // A broken answer must still settle the call, or its caller waits for ever.
    let bytes;
    try { bytes = base64ToBuffer(b64); } catch { settle(id, false, 'bridge: answer is not base64'); return; }
    settle(id, true, bytes);
  },
  reject(k, id, text) {
    if (ours(k)) settle(id, false, typeof text === 'string' ? text : StringType(text));
  },
  // The Blob of a call's large argument, once, for the shell to read.
  blob(k, id) {
    if (!ours(k) || !blobs[id]) return null;
    const b = blobs[id];
    delete blobs[id];
    return b;
  },
  emit(k, event, payload) {
    if (!ours(k) || typeof event !== 'string') return;
    const set = listeners[event];
    if (!set) return;
    const ids = keysOf(set);
    for (let i = 0; i < ids.length; i++) {
      const cb = set[ids[i]];
      if (!cb) continue;
      try { cb(payload); } catch (e) { console.error('event handler', event, e); }
    }
  },
};

if (root) {
  defineProperty(root, '__vvBridge', { value: freeze(nativeSide), configurable: false, writable: false });
  if (binding) binding('{"hello":true}');
}

/**
 * Sends one command. Resolves with its result; rejects with the failure text (a string).
 * In plain-browser mode every call rejects, since there is no native side.
 */
// The first text argument of BLOB_FROM or more characters, as a Blob of its UTF-8 bytes, and the other
// arguments; nothing when there is none. The shell reads the Blob through `__vvBridge.blob` and puts the
// text back in place of `name`.
// The parts of a Blob as a list the Blob reads through iterators of its own, not Array.prototype's.
function onePart(value) {
  let done = false;
  const iterator = { next: () => (done ? { value: undefined, done: true } : (done = true, { value, done: false })) };
  const parts = createObject(null);
  parts[iteratorKey] = () => iterator;
  return parts;
}

function blobArgument(args) {
  if (!BlobType || args === null || typeof args !== 'object' || isArray(args)) return null;
  const names = keysOf(args);
  for (let i = 0; i < names.length; i++) {
    const value = args[names[i]];
    if (typeof value !== 'string' || value.length < BLOB_FROM) continue;
    const rest = createObject(null);
    for (let j = 0; j < names.length; j++) if (j !== i) rest[names[j]] = args[names[j]];
    // Bytes, not text: the shell then reads them in base64, whole, where text reads could split a character.
    const blob = new BlobType(onePart(value), { type: 'application/octet-stream' });
    return { name: names[i], rest, blob, size: blobSize(blob) };
  }
  return null;
}

const failureOf = (e) => StringType(e && e.message ? e.message : e);

export function invoke(cmd, args = {}) {
  const name = StringType(cmd);
  if (!isApp) return new PromiseType((_, reject) => reject('Command ' + name + ' not available in the browser'));
  const id = nextId++;
  return new PromiseType((resolve, reject) => {
    let fields;
    try {
      const large = blobArgument(args);
      if (large) blobs[id] = large.blob;
      fields = '"id":' + id + ',"cmd":' + encode(name) + ',"args":' + encode(large ? large.rest : args) +
        (large ? ',"blob":' + stringify(large.name) + ',"size":' + large.size : '');
    } catch (e) {
      delete blobs[id];
      reject(failureOf(e));
      return;
    }
    pending[id] = { resolve, reject };
    try {
      send(fields);
    } catch (e) {
      delete pending[id];
      delete blobs[id];
      reject(failureOf(e));
    }
  });
}

/** Subscribes to a native event; returns the unsubscribe function. */
export function listen(event, cb) {
  const set = listeners[event] || (listeners[event] = createObject(null));
  const id = nextListener++;
  set[id] = cb;
  return () => { delete set[id]; };
}

/** Calls a shell built-in: group "window", name "set_theme" -> "plugin:window|set_theme". */
export function shell(group, name, args = {}) {
  return invoke('plugin:' + StringType(group) + '|' + StringType(name), args);
}

const opensOutside = (protocol) => protocol === 'http:' || protocol === 'https:' || protocol === 'mailto:' || protocol === 'tel:';

// Inside the program, a primary click on a link that would open a new window (target _blank, or Ctrl or
// Shift held) to a web, mail or telephone address opens it with the system's handler instead, when the
// user made the click; a click that a script made opens nothing, neither here nor as a new window.
function openOutside(event) {
  if (eventPrevented(event) || mouseButton(event) !== 0 || metaKey(event) || altKey(event)) return;
  const target = eventTarget(event);
  const link = target && nodeType(target) === 1 ? closest(target, 'a[href]') : null;
  if (!link || !(linkTarget(link) === '_blank' || ctrlKey(event) || shiftKey(event))) return;
  let url;
  try { url = new URLType(linkHref(link), locationHref()); } catch { return; }
  if (!opensOutside(urlProtocol(url))) return;
  preventDefault(event);
  if (event.isTrusted !== true) return;
  apply(promiseThen, shell('opener', 'open_url', { url: urlHref(url) }), [undefined, () => {}]);
}

if (root && isApp) root.addEventListener('click', openOutside);
