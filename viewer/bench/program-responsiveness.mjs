// Benchmark (not a test): how the running program answers while it is busy. Times the shell's version
// command while a slow book opens, a library listing with that book in the library (no sidecars yet),
// and a second start handing over while twenty connections to the running instance hang half-sent.
//
//   VV_PROGRAM=build/src/vortaviewer node bench/program-responsiveness.mjs     (from viewer/)
//
// The slow book is a small EPUB whose chapter entry claims a gigabyte.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn } from 'node:child_process';
import { startProgram, programPath } from '../e2e/program.js';
import { openRoad, answered } from './program-calls.js';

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

const busy = await busyProgram();
const hand = await handOver();
console.log(JSON.stringify({ program: programPath, ...busy, ...hand }, null, 1));
