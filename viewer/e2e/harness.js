// What the end-to-end files share: the loopback server with the fixture books, one browser per file,
// fresh contexts per test, and the waits and probes of the reader.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from './server.js';
import { generatedBooks, corpusBooks } from './books.js';
import { launch, openPage } from './browser.js';
import { fakeBridge } from './fake-bridge.js';
import { corpusDir, artifacts, distDir } from './paths.js';
import { logLine, quietFor, PATIENCE } from './waits.js';

export { corpusDir, artifacts };
export { waitFor, logLine, quietFor } from './waits.js';

/**
 * Starts the server and the browser before the file's tests and ends them after. Returns a record whose
 * `url` and `session` are usable inside the tests. `books` adds fixtures to the generated and corpus ones.
 */
export function harness({ books = {} } = {}) {
  const h = { url: '', chrome: null, server: null };
  before(async () => {
    assert.ok(fs.existsSync(path.join(distDir, 'index.html')), 'viewer/dist is missing: run npm run build');
    fs.mkdirSync(artifacts, { recursive: true });
    h.server = await startServer({ distDir, books: { ...generatedBooks(), ...corpusBooks(corpusDir), ...books } });
    h.url = h.server.url;
    h.chrome = await launch();
  });
  after(async () => {
    await h.chrome?.close();
    await h.server?.close();
  });
  /** A fresh context and page; `bridge` installs the fake shell with that answer table. */
  h.session = async ({ bridge, viewport, storage } = {}) => {
    const context = await h.chrome.newContext(viewport ? { viewport } : {});
    if (storage) await context.addInitScript((items) => { for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, storage);
    const opened = await openPage(context, bridge ? { initScript: fakeBridge, initArg: bridge } : {});
    return { ...opened, context, close: () => context.close() };
  };
  return h;
}

export const status = (page) => page.locator('#status').textContent();

// Bounds on waits for the reader: generous, since a 2-core CI machine under load may take its time.
export async function waitStatus(page, text, timeout = PATIENCE) {
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout });
}

/** Waits until a navigator frame shows a document. */
export async function waitFrame(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
    .some((f) => f.style.visibility !== 'hidden' && f.style.display !== 'none' && f.contentDocument?.body), null, { timeout: PATIENCE });
}

/**
 * Opens a book of the server through the page's `manifest` query and waits until it is shown: the open
 * has ended ("완료") and a navigator frame shows its document, which then stands still (only the page
 * box changes later, once screens are counted: `pagesCounted` waits for that).
 */
export async function openBook(h, page, name, extra = '') {
  await page.goto(`${h.url}/index.html?manifest=/books/${name}/manifest.json${extra}`);
  await waitStatus(page, '완료');
  await waitFrame(page);
}

/**
 * Where the visible navigator frame stands: its chapter (the document's base address), the screen
 * shown (0 = the chapter's first, whatever the direction), whether it scrolled to a negative offset
 * (right to left), and the chapter's number of screens.
 */
export function place(page) {
  return page.evaluate(() => {
    const f = [...document.querySelectorAll('#nav-host iframe')]
      .find((x) => x.getBoundingClientRect().width > 0 && getComputedStyle(x).visibility !== 'hidden');
    const doc = f?.contentDocument;
    if (!doc?.body) return null;
    const el = doc.scrollingElement || doc.documentElement;
    const w = f.contentWindow.innerWidth;
    return {
      chapter: doc.querySelector('base')?.href || doc.URL,
      screen: Math.round(Math.abs(el.scrollLeft) / w),
      backward: el.scrollLeft < 0,
      screens: Math.max(1, Math.round(el.scrollWidth / w)),
    };
  });
}

/**
 * Resolves with `probe`'s answer once it has stayed the same `still` times in a row, `every` ms apart: a
 * check that the value did NOT change for that long (the reading place is saved a while after the last
 * move, so a stored place is final once nothing has changed it for longer than that). Fails after
 * `timeout` ms of change. Where the page says when it is done, wait for that instead.
 */
export async function settled(page, probe, { still = 4, every = 250, timeout = PATIENCE } = {}) {
  const end = Date.now() + timeout;
  let last = JSON.stringify(await probe());
  for (let same = 1; same < still;) {
    if (Date.now() > end) throw new Error(`still changing after ${timeout} ms: ${last}`);
    await quietFor(every, 'a change of the probed value');
    const now = JSON.stringify(await probe());
    same = now === last ? same + 1 : 1;
    last = now;
  }
  return JSON.parse(last);
}

/**
 * Presses a key that turns a page and waits for the reader's line about the turn (logged once the
 * navigator has moved, or refused); true when it moved.
 */
export async function turnBy(s, key) {
  const from = s.log.length;
  await s.page.keyboard.press(key);
  const line = await logLine(s.log, /넘김\((next|prev)\)/, { from, timeout: PATIENCE })
    .catch(() => { throw new Error(`no answer to ${key}`); });
  return line.includes('됨');
}

/** Turns with `key` until the reader refuses; the places seen, the starting one first. */
export async function walk(s, key, limit = 200) {
  const seen = [await place(s.page)];
  for (let i = 0; i < limit && await turnBy(s, key); i++) seen.push(await place(s.page));
  return seen;
}
