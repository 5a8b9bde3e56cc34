// Benchmark (not a test): the program's own memory while it is asked for hostile books. Each book is
// opened from the library as a reader would; the table gives the text the page ends on, the time from the
// click to it, and the peak resident memory of the program's process (VmHWM; the browser's processes are
// not counted). The books are the ones bench/hostile writes (a chapter that declares 1 GiB, a 1 GiB
// deflate bomb, a chapter of 64 MiB), made fresh in a temporary folder.
//
//   VV_PROGRAM=build/src/vortaviewer node bench/program-hostile-books.mjs     (from viewer/; HOSTILE, the
//   hostile-books tool, defaults to build/bench/hostile/hostile-books beside the program)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startProgram, programPath, waitFor } from '../e2e/program.js';

if (!programPath) throw new Error('set VV_PROGRAM to the program to measure');
const tool = process.env.HOSTILE || path.resolve(path.dirname(programPath), '..', 'bench', 'hostile', 'hostile-books');
const BOOKS = ['declares-1gib.epub', 'deflate-bomb.epub', 'chapter-64.epub'];

function peakKib(pid) {
  const match = /VmHWM:\s*(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : NaN;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-hostile-'));
try {
  execFileSync(tool, ['--write', dir], { stdio: 'ignore' });
  console.log('| book | text shown | ms to the text | program peak MiB (before opening) |');
  console.log('|---|---|---:|---:|');
  for (const name of BOOKS) {
    const program = await startProgram({ [name]: path.join(dir, name) });
    try {
      const { page } = program;
      await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: 30000 });
      const idle = peakKib(program.pid);
      const started = Date.now();
      await page.click('.lib-card .lib-open');
      const text = await waitFor(async () => {
        const t = await page.evaluate(() => document.getElementById('status').textContent);
        return /완료|실패|error/.test(t) ? t : null;
      }, 120000, `a final text for ${name}`);
      const ms = Date.now() - started;
      // Whatever the page asks for after its text (the rest of the book's answers) still counts.
      await page.waitForTimeout(2000);
      const peak = peakKib(program.pid);
      console.log(`| ${name} | ${text} | ${ms} | ${(peak / 1024).toFixed(1)} (${(idle / 1024).toFixed(1)}) |`);
    } finally {
      await program.stop();
    }
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
