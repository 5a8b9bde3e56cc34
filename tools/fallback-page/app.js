// A minimal page used until the real front end is built: lists the library, opens a book through the
// native commands and shows its chapters from http://epub.localhost/.
const $ = (id) => document.getElementById(id);

// The same protocol as the real front end's bridge (viewer/BRIDGE.md): the binding is taken off the page,
// calls carry the key the shell hands out once, answers and events come through window.__vvBridge.
const binding = typeof window.__vvInvoke === 'function' ? window.__vvInvoke : null;
delete window.__vvInvoke;
const pending = new Map();
const listeners = new Map();
const waiting = [];
let key = null;
let nextId = 1;
const settle = (k, id, ok, value) => {
  const entry = k !== null && k === key ? pending.get(id) : undefined;
  if (!entry) return;
  pending.delete(id);
  if (ok) entry.resolve(value); else entry.reject(value);
};
const post = (message) => binding(JSON.stringify({ key, ...message }));
Object.defineProperty(window, '__vvBridge', {
  value: Object.freeze({
    key: (k) => {
      if (key !== null || typeof k !== 'string') return;
      key = k;
      waiting.splice(0).forEach(post);
    },
    resolve: (k, id, value) => settle(k, id, true, value),
    resolveBytes: (k, id, b64) => settle(k, id, true, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer),
    reject: (k, id, text) => settle(k, id, false, text),
    emit: (k, event, payload) => k === key && (listeners.get(event) || []).forEach((cb) => cb(payload)),
  }),
});
const native = binding ? {
  invoke: (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    if (key === null) waiting.push({ id, cmd, args });
    else post({ id, cmd, args });
  }),
  listen: (event, cb) => listeners.set(event, [...(listeners.get(event) || []), cb]),
} : null;
if (binding) binding(JSON.stringify({ hello: true }));

function status(text) {
  $('status').textContent = text;
}

async function call(command, args) {
  if (!native) throw new Error('native bridge missing');
  return native.invoke(command, args);
}

async function showBook(base) {
  const response = await fetch(new URL('manifest.json', base));
  if (!response.ok) throw new Error(`manifest ${response.status}`);
  const manifest = await response.json();
  window.__lastBookKey = response.headers.get('x-book-key');
  const title = manifest.metadata && manifest.metadata.title;
  $('book-title').textContent = typeof title === 'string' ? title : JSON.stringify(title);
  const list = $('chapters');
  list.replaceChildren();
  for (const item of manifest.readingOrder || []) {
    const li = document.createElement('li');
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = item.title || item.href;
    link.addEventListener('click', (event) => {
      event.preventDefault();
      $('chapter').src = new URL(item.href, base).href;
    });
    li.append(link);
    list.append(li);
  }
  const first = (manifest.readingOrder || [])[0];
  if (first) $('chapter').src = new URL(first.href, base).href;
  $('library').hidden = true;
  $('reader').hidden = false;
  status('');
}

async function openLibraryBook(file) {
  try {
    status('여는 중…');
    await showBook(await call('library_open', { file }));
  } catch (error) {
    status(String(error));
  }
}

async function listLibrary() {
  const list = $('library');
  list.replaceChildren();
  list.hidden = false;
  $('reader').hidden = true;
  try {
    const books = await call('library_list', {});
    for (const book of books) {
      const li = document.createElement('li');
      li.textContent = `${book.title || book.file}${book.author ? ' — ' + book.author : ''}`;
      const open = document.createElement('button');
      open.type = 'button';
      open.textContent = '읽기';
      open.addEventListener('click', () => openLibraryBook(book.file));
      li.append(open);
      list.append(li);
    }
    status(books.length ? '' : '서재가 비어 있습니다.');
  } catch (error) {
    status(String(error));
  }
}

async function pickAndOpen() {
  try {
    const path = await call('pick_publication', { extensions: ['epub', 'zip', 'pdf'] });
    if (path) await showBook(await call('open_epub', { path }));
  } catch (error) {
    status(String(error));
  }
}

$('pick').addEventListener('click', pickAndOpen);
$('refresh').addEventListener('click', listLibrary);
$('back').addEventListener('click', listLibrary);
if (native) {
  native.listen('open-error', (payload) => status(payload.userMessage || payload.detail));
  call('take_open_error', {}).then((error) => error && status(error.userMessage || error.detail)).catch(() => {});
  listLibrary();
} else {
  status('이 페이지는 프로그램 안에서만 책을 엽니다.');
}
