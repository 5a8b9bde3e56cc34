// Benchmark (not a test) of read-aloud's page side:
// - text preparation of the longest chapter of moby-dick (chapter 54, 47 kB): the time the player takes
//   to read a frame into sentences with their offset map, in the built page over the loopback server;
// - play to first audio with the built-in voice inside the real program with the tiny test voice (so the
//   synthesis itself costs next to nothing and the figure is the page's and the bridge's overhead): the
//   first play (engine loaded on the native side) and the following ones.
//
//   node bench/read-aloud.mjs            (from viewer/, after `npm run build`; the second part needs
//                                         VV_PROGRAM, e.g. VV_PROGRAM=build/src/vortaviewer, and the
//                                         generated test voice of the native build)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { corpusBooks } from '../e2e/books.js';
import { launch } from '../e2e/browser.js';
import { fakeSpeech, soundRecorder } from '../e2e/speech-fakes.js';
import { koreanEpub } from '../e2e/speech-books.js';
import { startProgram, programPath, testVoiceDir, installTestVoice, waitFor } from '../e2e/program.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const corpus = path.resolve(viewerDir, '..', '..', 'shared', 'corpus');
const RUNS = Number(process.env.RUNS || 5);
const LONGEST = 'OPS/chapter_054.xhtml';

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, n=${xs.length})`;

async function textPreparation() {
  const server = await startServer({ distDir: path.join(viewerDir, 'dist'), books: { moby: corpusBooks(corpus).moby } });
  const chrome = await launch();
  try {
    const context = await chrome.newContext();
    const page = await context.newPage();
    const lines = [];
    page.on('console', (m) => { if (m.text().startsWith('읽어주기 본문:')) lines.push(m.text()); });
    await page.addInitScript(fakeSpeech, { ms: 5000, voices: [] });
    await page.goto(`${server.url}/index.html?manifest=/books/moby/manifest.json%23${encodeURIComponent(LONGEST)}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 30000 });
    await waitFor(() => page.evaluate((href) => [...document.querySelectorAll('#nav-host iframe')]
      .some((f) => getComputedStyle(f).visibility !== 'hidden' && f.getBoundingClientRect().width > 0 && f.contentDocument?.baseURI.endsWith(href)), LONGEST), 20000, 'the chapter');
    await page.click('#tts-btn');
    const times = [];
    let sentences = 0;
    for (let i = 0; i < RUNS; i++) {
      const before = lines.length;
      await page.click('#tts-play');
      await waitFor(() => lines.length > before, 10000, 'the text line');
      await page.click('#tts-stop');
      const m = /(\d+)문장, ([\d.]+) ms/.exec(lines.at(-1));
      sentences = Number(m[1]);
      times.push(Number(m[2]));
    }
    console.log(`text preparation, moby-dick ${LONGEST} (${sentences} sentences): ${fmt(times)}`);
  } finally {
    await chrome.close();
    await server.close();
  }
}

async function playToFirstAudio() {
  if (!programPath || !fs.existsSync(path.join(testVoiceDir(), 'vocoder.onnx'))) {
    console.log('play to first audio: skipped (set VV_PROGRAM and build the native tests for the test voice)');
    return;
  }
  const program = await startProgram({ 'speech.epub': koreanEpub() }, { prepare: ({ configDir }) => installTestVoice(configDir) });
  try {
    const { page } = program;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(soundRecorder);
    // The moment of the press, before the player's own handler runs.
    await page.addInitScript(() => document.addEventListener('click', (ev) => {
      if (ev.target.closest?.('#tts-play')) window.__pressedAt = performance.now();
    }, true));
    await page.addInitScript(() => {
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function timed(...args) {
        window.__firstAudio ??= performance.now();
        return start.apply(this, args);
      };
    });
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, 'speech.epub'))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 20000 });
    await page.click('#tts-btn');
    await page.waitForFunction(() => document.getElementById('tts-voice-sel').options.length > 1, null, { timeout: 10000 });
    const times = [];
    for (let i = 0; i <= RUNS; i++) {
      await page.evaluate(() => { window.__firstAudio = undefined; });
      await page.click('#tts-play');
      const ms = await waitFor(() => page.evaluate(() => (window.__firstAudio ? window.__firstAudio - window.__pressedAt : 0)), 20000, 'the first sound');
      await page.click('#tts-stop');
      times.push(ms);
    }
    console.log(`play to first audio, built-in voice (tiny test voice): first ${times[0].toFixed(1)} ms (engine loaded), then ${fmt(times.slice(1))}`);
  } finally {
    await program.stop();
  }
}

await textPreparation();
await playToFirstAudio();
