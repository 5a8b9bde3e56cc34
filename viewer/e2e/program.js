// The real program for end-to-end runs: started with a temporary home and its browser headless
// (VORTAVIEWER_WEBVIEW_ARGS), its page reached over a second DevTools connection.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
import { repoRoot, corpusDir } from './paths.js';
import { waitFor, PATIENCE } from './waits.js';

export { corpusDir, waitFor };
export const programPath = process.env.VV_PROGRAM ? path.resolve(repoRoot, process.env.VV_PROGRAM) : '';
const APP_ID = 'com.vorta.vortaviewer';

/**
 * The tiny voice the native read-aloud tests generate at build time (beside the program's build), or
 * VV_TTS_FIXTURES/voice.
 */
export function testVoiceDir() {
  if (process.env.VV_TTS_FIXTURES) return path.join(process.env.VV_TTS_FIXTURES, 'voice');
  return programPath ? path.resolve(path.dirname(programPath), '..', 'tts-fixtures', 'voice') : '';
}

/**
 * Installs the test voice as the catalogue voice in a program's roaming folder. Its models are kept; its
 * configuration says 8000 Hz instead of 1000, since the browser decodes no WAV below 3000 Hz and the page
 * is to play what comes back (the models do not depend on the rate).
 */
export function installTestVoice(configDir) {
  const dir = path.join(configDir, 'voices', 'supertonic-3');
  fs.cpSync(testVoiceDir(), dir, { recursive: true });
  const config = JSON.parse(fs.readFileSync(path.join(dir, 'tts.json'), 'utf8'));
  config.ae.sample_rate = 8000;
  fs.writeFileSync(path.join(dir, 'tts.json'), JSON.stringify(config));
}

/**
 * The port of the browser's DevToolsActivePort, once the file is whole: the port on the first line and
 * "/devtools/browser/" with a 36-character id on the second. The browser creates the file before it writes
 * it, so an empty or half-written file gives nothing yet.
 */
export function devtoolsPort(portFile) {
  let text;
  try { text = fs.readFileSync(portFile, 'utf8'); } catch { return null; }
  const m = /^(\d+)\n\/devtools\/browser\/\S{36}/.exec(text);
  return m ? Number(m[1]) : null;
}

/**
 * Starts the program with `books` ({file name: path or bytes}) in its library. `prepare` is called with
 * the program's folders ({home, dataDir, configDir}) before it starts, to place other files; `env` adds
 * environment variables and `args` command-line arguments (a link of the program, say). Gives the page, the
 * browser connection, the books folder, the program's output, its process id (`pid`) and `stop`.
 */
export async function startProgram(books, { prepare, env = {}, args = [] } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-program-'));
  const booksDir = path.join(home, 'data', APP_ID, 'books');
  fs.mkdirSync(booksDir, { recursive: true });
  prepare?.({ home, dataDir: path.join(home, 'data', APP_ID), configDir: path.join(home, 'config', APP_ID) });
  for (const [name, source] of Object.entries(books)) {
    if (Buffer.isBuffer(source)) fs.writeFileSync(path.join(booksDir, name), source);
    else fs.copyFileSync(source, path.join(booksDir, name));
  }
  const output = [];
  const child = spawn(programPath, args, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: fs.mkdtempSync(path.join(home, 'run-')),
      VORTAVIEWER_WEBVIEW_ARGS: '--headless=new --remote-debugging-port=0',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => output.push(String(d)));
  child.stderr.on('data', (d) => output.push(String(d)));
  let browser;
  const stop = async () => {
    await browser?.close().catch(() => {});
    if (child.exitCode === null && child.signalCode === null) {
      // Asked to end as a person's session would, so that it ends its browser too; killed only if it
      // does not, so that no run leaves a program behind.
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const bound = setTimeout(() => child.kill('SIGKILL'), PATIENCE);
      await exited;
      clearTimeout(bound);
    }
    if (process.env.VV_PROGRAM_LOG) console.log(output.join(''));
    // The program's browser may still be writing its profile for a moment; a leftover temp folder is harmless.
    try { fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }); } catch { /* left behind */ }
  };
  try {
    const portFile = path.join(home, 'data', APP_ID, 'webview', 'DevToolsActivePort');
    // Generous bounds: the program's browser starts slowly on a loaded machine.
    const port = await waitFor(() => devtoolsPort(portFile), PATIENCE, 'the DevTools port');
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: PATIENCE });
    const pages = () => browser.contexts().flatMap((c) => c.pages());
    const page = await waitFor(() => pages().find((p) => p.url().startsWith('http://app.localhost/')), PATIENCE, 'the page')
      .catch((e) => { throw new Error(`${e.message} (pages: ${pages().map((p) => p.url()).join(', ') || 'none'})\n${output.join('')}`); });
    // Waits the tests leave to their defaults (a click, a locator) get the same bound.
    page.setDefaultTimeout(PATIENCE);
    return { page, browser, booksDir, output, stop, pid: child.pid };
  } catch (e) {
    await stop();
    throw e;
  }
}

/**
 * Puts the page's own command wrappers (commands.js) on `window.__commands`, by command name, so a test
 * calls a command exactly as the page's modules do. The build renames exports, so each wrapper is found
 * among the main module's exports by the command it sends.
 */
export async function exposePageCommands(page, names) {
  await page.evaluate(async (cmds) => {
    const exports = Object.values(await import(document.querySelector('script[type="module"]').src));
    window.__commands = {};
    for (const cmd of cmds) {
      const wrapper = exports.find((f) => typeof f === 'function' && String(f).includes(`"${cmd}"`));
      if (!wrapper) throw new Error(`no wrapper of ${cmd} among the page's exports`);
      window.__commands[cmd] = wrapper;
    }
  }, names);
}

/**
 * Opens a navigator book of the program's library folder by its file name (the page's `epub` query) and
 * waits until it is shown: the open has ended ("완료") and a navigator frame shows its document.
 */
export async function openProgramBook(program, file) {
  const { page } = program;
  await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, file))}`);
  await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
  await page.waitForFunction(() => [...document.querySelectorAll('#nav-host iframe')]
    .some((f) => f.style.visibility !== 'hidden' && f.contentDocument?.body), null, { timeout: PATIENCE });
}
