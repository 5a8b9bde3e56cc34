// PDF books inside the real program: the worker, character maps and WebAssembly decoders served from the
// embedded files under the window's policy, and annotations kept in the book's sidecar file.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, corpusDir, waitFor } from './program.js';
import { quietFor } from './waits.js';
import { koreanPdf, jpxPdf } from './pdf-books.js';

describe('PDF inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;
  const requests = [];
  const console_ = [];

  before(async () => {
    program = await startProgram({
      'tracemonkey.pdf': path.join(corpusDir, 'pdf', 'compressed.tracemonkey-pldi-09.pdf'),
      'korean.pdf': koreanPdf('한국어 문서 시험'),
      'picture.pdf': jpxPdf(),
    });
    ({ page } = program);
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => console_.push(m.text()));
    // The window opens at 800 × 600, where the tools sit in the narrow toolbar's menu.
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  after(async () => {
    await program?.stop();
  });

  // Opened the way a link given at start opens a book file (the library listing is not needed here).
  async function openBookFile(file) {
    await page.goto(`http://app.localhost/index.html?epub=${encodeURIComponent(path.join(program.booksDir, file))}`);
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 20000 });
    await page.waitForSelector('.pdf-viewer .page[data-loaded="true"] canvas', { timeout: 20000 });
  }

  it('draws a scanned picture and Korean text in a font the file does not embed', async () => {
    await openBookFile('picture.pdf');
    const colours = await page.evaluate(() => {
      const c = document.querySelector('.pdf-viewer .page canvas');
      const ctx = c.getContext('2d');
      return [0.3, 0.7].map((fx) => Array.from(ctx.getImageData(Math.round(c.width * fx), Math.round(c.height / 2), 1, 1).data.slice(0, 3)));
    });
    assert.ok(colours[0][0] > 150 && colours[1][2] > 150, `colours ${JSON.stringify(colours)}`);
    assert.ok(!requests.some((u) => u.includes('nowasm_fallback')), 'the decoder ran as WebAssembly');
    assert.ok(!console_.some((t) => /WebAssembly|wasm-eval|Content Security Policy/i.test(t)), console_.join('\n'));
    await openBookFile('korean.pdf');
    await page.waitForFunction(() => /한국어/.test(document.querySelector('.pdf-viewer .textLayer')?.textContent ?? ''), null, { timeout: 15000 });
  });

  it('a stroke is kept in the sidecar file and comes back once on reopening', async () => {
    await openBookFile('tracemonkey.pdf');
    assert.equal(await page.locator('#page-total').textContent(), '/ 14');
    await page.click('#pdf-annot-tools [data-mode="15"]');
    await page.waitForSelector('#pdf-annot-tools [data-mode="15"][aria-pressed="true"]', { timeout: 15000 });
    const box = await page.locator('.pdf-viewer .page').first().boundingBox();
    await page.mouse.move(box.x + 200, box.y + 150);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + 200 + i * 25, box.y + 150 + i * 10);
    await page.mouse.up();
    const sidecar = path.join(program.booksDir, 'tracemonkey.pdf.annots.json');
    const text = await waitFor(() => fs.existsSync(sidecar) && fs.readFileSync(sidecar, 'utf8'), 10000, 'the annotations file');
    const records = JSON.parse(text);
    assert.deepEqual(records.map((r) => [r.annotationType, r.pageIndex]), [[15, 0]]);
    await page.click('#pdf-annot-tools [data-mode="15"]');
    await openBookFile('tracemonkey.pdf');
    await page.waitForSelector('.pdf-viewer .inkEditor', { state: 'attached', timeout: 15000 });
    await quietFor(1500, 'the stored stroke shown or stored a second time');
    assert.equal(await page.locator('.pdf-viewer .inkEditor').count(), 1);
    assert.deepEqual(JSON.parse(fs.readFileSync(sidecar, 'utf8')).map((r) => r.annotationType), [15]);
  });
});
