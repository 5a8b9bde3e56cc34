// Benchmark (not a test): how the running program answers while it is busy. Times the shell's version
// command while a slow book opens, a library listing with that book in the library (no sidecars yet),
// and a second start handing over while twenty connections to the running instance hang half-sent.
// Then each hostile book (small files that ask the page to lay out too much: chapters nested a million and
// 200,000 deep, chapters of text broken by a million stray end tags and by 600,000 body tags, a chapter
// that inflates to 60 MiB, 60,000 chapters, a PDF of ten million pages in a shared page tree, a PDF whose
// page tree loops) is opened from the library and measured: the time until
// its text shows (the book's own, or the text that says why it is not shown; a library file is named
// .epub whatever it holds, the program knows a PDF by its content), the longest the page took
// meanwhile to answer an About call (the program's version, asked every 200 ms from the page), and the
// peak memory (proportional set size) of the whole process tree, the program and its browser.
//
//   VV_PROGRAM=build/src/vortaviewer node bench/program-responsiveness.mjs     (from viewer/)
//   PARTS=hostile HOSTILE=deep-1m,pdf-shared ...                              (only those)
//   PARTS=hostile HOSTILE=prose-4mib,dense-2mib ...     (ordinary chapters of a size, for comparison)
//
// The slow book is a small EPUB whose chapter entry claims a gigabyte.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn } from 'node:child_process';
import { startProgram, programPath } from '../e2e/program.js';
import { openRoad, answered } from './program-calls.js';
import { makeEpub } from '../e2e/epub-writer.js';
import { writePdf } from '../e2e/pdf-books.js';
import {
  bombBook, deepChapter, brokenTextChapter, hugeChapter, proseChapter, manyChapters, sharedPageTreePdf, loopingPageTreePdf,
} from '../e2e/hostile-books.js';

if (!programPath) throw new Error('set VV_PROGRAM to the program to measure');

function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

// A ZIP whose entries may claim another uncompressed size than they have.
function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data, claimed } of entries) {
    const nameBytes = Buffer.from(name);
    const packed = zlib.deflateRawSync(data);
    const size = claimed ?? data.length;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc32(data), 14); local.writeUInt32LE(packed.length, 18); local.writeUInt32LE(size, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
    central.writeUInt16LE(8, 10); central.writeUInt32LE(crc32(data), 16); central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(size, 24); central.writeUInt16LE(nameBytes.length, 28); central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const slowBook = zip([
  { name: 'mimetype', data: Buffer.from('application/epub+zip') },
  { name: 'META-INF/container.xml', data: Buffer.from('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="p.opf" media-type="application/oebps-package+xml"/></rootfiles></container>') },
  { name: 'p.opf', data: Buffer.from('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">slow</dc:identifier><dc:title>slow</dc:title><dc:language>ko</dc:language></metadata><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/></spine></package>') },
  { name: 'c.xhtml', data: Buffer.from('<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>'), claimed: 0x40000000 },
]);

async function busyProgram() {
  const program = await startProgram({ 'slow.epub': slowBook });
  const { page } = program;
  await openRoad(page);

  const open = await page.evaluate((p) => window.__send('open_epub', { path: p }), path.join(program.booksDir, 'slow.epub'));
  await page.waitForTimeout(300);
  const version = await page.evaluate(() => window.__send('plugin:app|version', {}));
  const versionMs = await answered(page, version);
  const openMs = await answered(page, open);

  fs.rmSync(path.join(program.booksDir, 'slow.epub.meta.json'), { force: true });
  const list = await page.evaluate(() => window.__send('library_list', {}));
  const listMs = await answered(page, list);
  await program.stop();
  return { openMs, versionMs, listMs };
}

async function handOver() {
  const program = await startProgram({});
  const home = program.booksDir.replace(/\/data\/com\.vorta\.vortaviewer\/books$/, '');
  const runDir = fs.readdirSync(home).find((n) => n.startsWith('run-'));
  const socket = path.join(home, runDir, 'com.vorta.vortaviewer', 'instance.sock');
  const hanging = await Promise.all(Array.from({ length: 20 }, () => new Promise((resolve) => {
    const s = net.createConnection(socket, () => { s.write(Buffer.from([0x40, 0])); resolve(s); });
    s.on('error', () => resolve(s));
  })));
  const started = Date.now();
  const second = spawn(programPath, ['vortaviewer://open?url=https%3A%2F%2Fbooks.example%2Fm.json'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: path.join(home, runDir) },
    stdio: 'ignore',
  });
  const code = await new Promise((resolve) => {
    second.once('exit', resolve);
    setTimeout(() => { second.kill('SIGKILL'); resolve('killed after 120 s'); }, 120000);
  });
  const ms = Date.now() - started;
  hanging.forEach((s) => s.destroy());
  await program.stop();
  return { secondStartMs: ms, exitCode: code };
}

// ---- hostile books ----

/** The pids of `root` and every process below it. */
function processTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone meanwhile */ }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) || []));
  return out;
}

/** The proportional set size of a process tree in MiB (shared pages counted once over all). */
function treePssMiB(root) {
  let kb = 0;
  for (const pid of processTree(root)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch { /* gone meanwhile */ }
  }
  return kb / 1024;
}

const HOSTILE = {
  'deep-1m': () => ({ file: 'deep-1m.epub', bytes: bombBook(makeEpub, 'deep-1m', deepChapter(1000000)) }),
  'deep-200k': () => ({ file: 'deep-200k.epub', bytes: bombBook(makeEpub, 'deep-200k', deepChapter(200000)) }),
  'stray-ends-1m': () => ({ file: 'stray-ends.epub', bytes: bombBook(makeEpub, 'stray-ends-1m', brokenTextChapter('</q>', 1000000)) }),
  'bodies-600k': () => ({ file: 'bodies.epub', bytes: bombBook(makeEpub, 'bodies-600k', brokenTextChapter('<body>', 600000)) }),
  'huge-60mib': () => ({ file: 'huge.epub', bytes: bombBook(makeEpub, 'huge-60mib', hugeChapter(60 * 1048576)) }),
  'spine-60k': () => ({ file: 'spine.epub', bytes: manyChapters(makeEpub, 60000) }),
  'pdf-shared': () => ({ file: 'shared-pdf.epub', bytes: sharedPageTreePdf(writePdf) }),
  'pdf-loop': () => ({ file: 'loop-pdf.epub', bytes: loopingPageTreePdf(writePdf) }),
};
// For comparison, chapters of a given size (HOSTILE=prose-2mib,dense-4mib,...): prose paragraphs, or the
// densest markup (an element every 8 bytes).
function sizedChapter(name) {
  const m = /^(prose|dense)-(\d+(?:\.\d+)?)mib$/.exec(name);
  if (!m) return null;
  const bytes = Number(m[2]) * 1048576;
  const doc = m[1] === 'prose' ? proseChapter(bytes) : hugeChapter(bytes);
  return () => ({ file: `${name}.epub`, bytes: bombBook(makeEpub, name, doc) });
}
const LIMIT_MS = Number(process.env.HOSTILE_LIMIT_MS || 120000);
// The machine is shared: a program whose tree passes this is ended and its peak given as "over".
const GUARD_MIB = Number(process.env.HOSTILE_GUARD_MIB || 4096);

// In the page: the text shown for the book, once there is one: a failure on the status line, the reason a
// chapter is not shown, or the book's own first text.
const shownText = () => {
  const status = document.getElementById('status').textContent;
  if (status.startsWith('로딩 실패')) return `status: ${status}`;
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.style.visibility === 'hidden') continue;
    const text = f.contentDocument?.body?.textContent?.trim();
    if (text) return `frame: ${text.slice(0, 60)}`;
  }
  if (status === '완료' && document.querySelector('.pdf-viewer .page')) return 'pdf: shown';
  return null;
};

// In the page: one About call (the program's version), resolved when its answer has come.
const aboutCall = () => new Promise((resolve) => {
  const sent = window.__send('plugin:app|version', {});
  const look = () => (window.__answers[sent.id] ? resolve(true) : setTimeout(look, 5));
  look();
});

async function hostileBook(name) {
  const make = HOSTILE[name] || sizedChapter(name);
  if (!make) throw new Error(`no hostile book ${name}`);
  const { file, bytes } = make();
  const program = await startProgram({ [file]: bytes });
  const { page } = program;
  let peak = treePssMiB(program.pid);
  let guarded = false;
  const memory = setInterval(() => {
    peak = Math.max(peak, treePssMiB(program.pid));
    if (peak > GUARD_MIB && !guarded) {
      guarded = true;
      for (const pid of processTree(program.pid).reverse()) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    }
  }, 200);
  let about = 0;
  let stop = false;
  const late = (ms) => new Promise((r) => setTimeout(() => r(null), ms));
  const aboutSampler = async () => {
    while (!stop && !guarded) {
      const t = Date.now();
      const answered = await Promise.race([page.evaluate(aboutCall).then(() => true, () => false), late(LIMIT_MS)]);
      about = Math.max(about, Date.now() - t);
      if (!answered) break;
      await late(200);
    }
  };
  let sampler = null;
  try {
    await openRoad(page);
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: 20000 });
    sampler = aboutSampler();
    const started = Date.now();
    await page.click(`.lib-card[data-file="${file}"] .lib-open`);
    let text = null;
    while (!text && !guarded && Date.now() - started < LIMIT_MS) {
      text = await Promise.race([page.evaluate(shownText).catch(() => null), late(LIMIT_MS)]);
      if (!text) await late(100);
    }
    const textMs = text ? Date.now() - started : null;
    // A few more seconds of reading: the page goes on measuring and laying out after the first text.
    if (text) await late(5000);
    return {
      book: name, file: `${file} (${bytes.length} bytes)`, text,
      textMs: textMs ?? (guarded ? `none before the guard (${GUARD_MIB} MiB)` : `over ${LIMIT_MS}`),
      aboutMaxMs: about, peakMiB: guarded ? `over ${GUARD_MIB} (ended)` : Math.round(peak),
    };
  } finally {
    stop = true;
    clearInterval(memory);
    await Promise.race([sampler, late(5000)]);
    await program.stop();
  }
}

const parts = (process.env.PARTS || 'busy,handover,hostile').split(',');
const result = { program: programPath };
if (parts.includes('busy')) Object.assign(result, await busyProgram());
if (parts.includes('handover')) Object.assign(result, await handOver());
if (parts.includes('hostile')) {
  result.hostile = [];
  for (const name of (process.env.HOSTILE || Object.keys(HOSTILE).join(',')).split(',')) {
    const row = await hostileBook(name);
    console.log(JSON.stringify(row));
    result.hostile.push(row);
  }
}
console.log(JSON.stringify(result, null, 1));
