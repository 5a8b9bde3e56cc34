// A minimal page used until the real front end is built: lists the library, opens a book through the
// native commands and shows its chapters from http://epub.localhost/.
const $ = (id) => document.getElementById(id);

// The same protocol as the real front end's bridge: calls through the shell's binding, answers and
// events through window.__vvBridge.
const pending = new Map();
const listeners = new Map();
let nextId = 1;
const settle = (id, ok, value) => {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  if (ok) entry.resolve(value); else entry.reject(value);
};
Object.defineProperty(window, '__vvBridge', {
  value: Object.freeze({
    resolve: (id, value) => settle(id, true, value),
    resolveBytes: (id, b64) => settle(id, true, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer),
    reject: (id, text) => settle(id, false, text),
    emit: (event, payload) => (listeners.get(event) || []).forEach((cb) => cb(payload)),
  }),
});
const native = typeof window.__vvInvoke === 'function' ? {
  invoke: (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.__vvInvoke(JSON.stringify({ id, cmd, args }));
  }),
  listen: (event, cb) => listeners.set(event, [...(listeners.get(event) || []), cb]),
} : null;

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
