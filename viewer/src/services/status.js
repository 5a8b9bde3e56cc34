// The status line, the failure-text rules, error formatting and the storage write that survives a full storage.

export const FAIL_PREFIX = '로딩 실패 :';
export const UNKNOWN_FAILURE = '로딩 실패 : 알 수 없는 오류입니다.';
export const UNSUPPORTED_FORMAT = '로딩 실패 : 이 책의 본문 형식은 지원하지 않습니다.';
const HANGUL = /[\uAC00-\uD7A3]/;

let lastOpenError = null;

/** Remembers an open error's user message for the 5-second rule. */
export function noteOpenError(err, now = Date.now()) {
  const text = err && typeof err.userMessage === 'string' ? err.userMessage : '';
  if (text) lastOpenError = { text, at: now };
}

export function resetOpenError() { lastOpenError = null; }

/** The user message of an open error that arrived at most `windowMs` ago, else null. */
export function recentOpenError(windowMs = 5000, now = Date.now()) {
  if (!lastOpenError) return null;
  return now - lastOpenError.at <= windowMs ? lastOpenError.text : null;
}

/** The failure value as plain text: an error's message, anything else converted. */
export function failureMessage(failure) {
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === 'object' && typeof failure.message === 'string') return failure.message;
  return String(failure);
}

/** The text the page shows for a failure. */
export function failureText(failure, now = Date.now()) {
  const recent = recentOpenError(5000, now);
  if (recent) return recent;
  const text = failureMessage(failure);
  if (text.startsWith('Unsupported frame mediatype')) return UNSUPPORTED_FORMAT;
  if (HANGUL.test(text)) return text;
  return UNKNOWN_FAILURE;
}

export function setStatus(text, el = document.getElementById('status')) {
  if (!el) return;
  const s = String(text ?? '');
  if (s.startsWith(FAIL_PREFIX)) {
    el.classList.add('fail');
    const strong = document.createElement('strong');
    strong.textContent = '로딩 실패';
    el.replaceChildren(strong, document.createTextNode(s.slice('로딩 실패'.length)));
  } else {
    el.classList.remove('fail');
    el.textContent = s;
  }
}

/** Empties the status line while it still shows `text`; a message shown since then stays. */
export function clearStatus(text, el = document.getElementById('status')) {
  if (el && el.textContent === String(text ?? '')) setStatus('', el);
}

/** Empties the status line while it shows a failure ("로딩 실패 : …"); other words stay. */
export function clearFailure(el = document.getElementById('status')) {
  if (el?.classList.contains('fail')) setStatus('', el);
}

export function isErrorLike(v) {
  return v instanceof Error || (v !== null && typeof v === 'object' && (typeof v.stack === 'string' || 'message' in v));
}

/** An object the engine made as an error (Error and its subclasses), not one that only looks like one. */
const isNativeError = (v) => Object.prototype.toString.call(v) === '[object Error]';

/** An error with its stack and at most five levels of "Caused by: ". */
export function formatError(err, depth = 0) {
  const name = typeof err?.name === 'string' && err.name ? err.name : 'Error';
  const message = typeof err?.message === 'string' ? err.message : '';
  // An exception class built on a shared Error prototype (pdf.js's) inherits that one's stack, which
  // tells where the class was defined, not where this error arose.
  const ownStack = isNativeError(err) || (err !== null && typeof err === 'object' && Object.hasOwn(err, 'stack'));
  const stack = ownStack && typeof err.stack === 'string' ? err.stack.replace(/\s+$/, '') : '';
  const head = message ? `${name}: ${message}` : name;
  let text;
  if (stack) {
    const firstLine = stack.split('\n')[0];
    text = stack.startsWith(name) || (message && firstLine.includes(message)) ? stack : `${head}\n${stack}`;
  } else {
    text = head;
  }
  if (err && err.cause !== null && err.cause !== undefined && depth < 5) {
    const cause = isErrorLike(err.cause) ? formatError(err.cause, depth + 1) : describeValue(err.cause);
    text += `\nCaused by: ${cause}`;
  }
  return text;
}

export function describeValue(v) {
  if (isErrorLike(v)) return formatError(v, 0);
  if (typeof v === 'string') return v;
  try {
    const json = JSON.stringify(v);
    if (json !== undefined) return json;
  } catch { /* fall through to the plain form */ }
  return String(v);
}

export function describeArgs(args) {
  return Array.from(args, describeValue).join(' ');
}

/** Stores a value; a full storage first costs the page-count cache. Never throws. */
export function safeSetItem(key, value, storage = globalThis.localStorage) {
  try {
    storage.setItem(key, value);
    return true;
  } catch { /* retry below after freeing the page-count cache */ }
  try {
    const doomed = [];
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i);
      if (k && k.startsWith('screens:') && k !== key) doomed.push(k);
    }
    for (const k of doomed) storage.removeItem(k);
    storage.setItem(key, value);
    return true;
  } catch (e) {
    console.warn('저장 공간 부족 — 저장하지 못함:', key, e);
    return false;
  }
}

/** Error and rejection hooks of a window, once per window. */
export function installErrorLogging(win) {
  if (!win || win.__errlog) return;
  win.__errlog = true;
  win.addEventListener('error', (ev) => {
    const msg = ev.message || '';
    if (msg.includes('ResizeObserver loop')) return;
    if (ev.error) {
      console.error('uncaught', ev.error);
      return;
    }
    let text = msg || '오류';
    if (ev.filename) text += ` @ ${[ev.filename, ev.lineno || '?', ev.colno || '?'].join(':')}`;
    console.error('uncaught', text);
  });
  win.addEventListener('unhandledrejection', (ev) => {
    console.error('unhandledrejection', ev.reason === undefined || ev.reason === null ? '(사유 없음)' : ev.reason);
  });
}

/**
 * A console argument as the console should show it: an error-like object that the engine did not make
 * as an error (pdf.js's exceptions) is shown by the console under its class name, which the build
 * shortens to a letter or two; it goes in as its name and message instead.
 */
export function consoleArg(v) {
  return isErrorLike(v) && !isNativeError(v) ? formatError(v) : v;
}

/**
 * Console errors, warnings and information lines show error-like objects by their text, and, given
 * `sendLog` (inside the program), are mirrored into the program's log.
 */
export function forwardConsole(sendLog, con = console) {
  for (const [fn, level] of [['error', 'error'], ['warn', 'warn'], ['info', 'info']]) {
    const original = con[fn].bind(con);
    con[fn] = (...given) => {
      const args = given.map(consoleArg);
      original(...args);
      if (!sendLog) return;
      try {
        Promise.resolve(sendLog(level, describeArgs(args))).catch(() => {});
      } catch { /* a failing log send is ignored */ }
    };
  }
}
