// PDF books inside the real program: the worker, character maps and WebAssembly decoders served from the
// embedded files under the window's policy, and annotations kept in the book's sidecar file.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, corpusDir, waitFor } from './program.js';
import { artifacts } from './paths.js';
import { koreanPdf, jpxPdf, textPdf, ownNotesPdf } from './pdf-books.js';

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
      'notes.pdf': textPdf([['A page for notes'], ['The second page']]),
      'own-notes.pdf': ownNotesPdf(),
      'two-pages.pdf': textPdf([['First page'], ['Second page']]),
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
    await page.waitForFunction(() => /한국어/.test(document.querySelector('.pdf-viewer .textLayer')?.textContent ?? ''), null, { timeout: 10000 });
  });

  const sidecarOf = (file) => path.join(program.booksDir, `${file}.annots.json`);
  const readRecords = (file) => (fs.existsSync(sidecarOf(file)) ? JSON.parse(fs.readFileSync(sidecarOf(file), 'utf8')) : []);
  /** Waits until the stored document of `file` passes `check` and gives it. */
  const waitRecords = (file, check, what) => waitFor(() => { const r = readRecords(file); return check(r) && r; }, 15000, what);
  const firstPage = () => page.locator('.pdf-viewer .page').first().boundingBox();
  const tool = (mode) => page.click(`#pdf-annot-tools [data-mode="${mode}"]`);

  /** A stroke on page 1, the `row`th below the top right quarter (away from the notes of these tests). */
  async function stroke(row = 0) {
    const box = await firstPage();
    const [x, y] = [box.x + box.width / 2, box.y + 150 + row * 80];
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x + i * 15, y + i * 6);
    await page.mouse.up();
  }
  const setRange = (id, value) => page.evaluate(([id, value]) => {
    const input = document.getElementById(id);
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, value]);

  it('the tool settings show the current tool alone, with styled colour chips, values beside the sliders and the start values', async () => {
    await openBookFile('two-pages.pdf');
    const shown = () => page.evaluate(() => {
      const pop = document.getElementById('pdf-annot-params');
      const sections = [...pop.querySelectorAll(':scope > section[data-for]')];
      return {
        hidden: pop.hidden,
        sections: sections.filter((s) => s.checkVisibility()).map((s) => s.getAttribute('data-for')),
        outputs: [...pop.querySelectorAll('input[type="range"]')].filter((i) => i.checkVisibility())
          .map((i) => [i.id, i.value, i.nextElementSibling?.tagName === 'OUTPUT' ? i.nextElementSibling.value : null]),
        colours: [...pop.querySelectorAll('input[type="color"]')].filter((i) => i.checkVisibility()).map((i) => i.value),
        chips: [...pop.querySelectorAll('[data-color]')].filter((c) => c.checkVisibility()).map((c) => {
          const r = c.getBoundingClientRect();
          return [c.getAttribute('data-color'), getComputedStyle(c).backgroundColor, Math.round(r.width), Math.round(r.height), c.classList.contains('active')];
        }),
      };
    });
    assert.equal((await shown()).hidden, true);
    await tool(9);
    const highlight = await shown();
    assert.deepEqual(highlight.sections, ['9']);
    assert.deepEqual(highlight.outputs, [['pdf-hl-thickness', '12', '12']]);
    assert.deepEqual(highlight.chips, [
      ['#ffe08a', 'rgb(255, 224, 138)', 26, 26, true], ['#a8e6a1', 'rgb(168, 230, 161)', 26, 26, false],
      ['#a9d4ff', 'rgb(169, 212, 255)', 26, 26, false], ['#f7b1d8', 'rgb(247, 177, 216)', 26, 26, false],
    ]);
    await tool(3);
    const text = await shown();
    assert.deepEqual([text.sections, text.outputs, text.colours], [['3'], [['pdf-text-size', '10', '10']], ['#222222']]);
    await tool(15);
    const ink = await shown();
    assert.deepEqual([ink.sections, ink.outputs, ink.colours],
      [['15'], [['pdf-ink-thickness', '3', '3'], ['pdf-ink-opacity', '100', '100%']], ['#222222']]);
    await setRange('pdf-ink-thickness', '7');
    assert.deepEqual((await shown()).outputs[0], ['pdf-ink-thickness', '7', '7']);
    await setRange('pdf-ink-thickness', '3');
    await tool(13);
    assert.deepEqual((await shown()).sections, ['13']);
    await page.screenshot({ path: path.join(artifacts, 'pdf-annotation-settings.png') });
    // The first stroke of the drawing tool is drawn with its start settings.
    await tool(15);
    await stroke();
    const [drawn] = await waitRecords('two-pages.pdf', (r) => r.length === 1, 'the first stroke');
    assert.deepEqual([drawn.annotationType, drawn.color, drawn.thickness, drawn.opacity], [15, [34, 34, 34], 3, 1]);
    await tool(15);
  });

  it("the PDF's own sticky note shows its icon", async () => {
    const icon = page.waitForResponse((r) => r.url().endsWith('/annotation-note.svg'), { timeout: 15000 });
    await openBookFile('own-notes.pdf');
    const response = await icon;
    assert.deepEqual([response.status(), response.headers()['content-type']], [200, 'image/svg+xml']);
    await page.waitForFunction(() => [...document.querySelectorAll('.textAnnotation img')].some((i) => i.complete && i.naturalWidth > 0),
      null, { timeout: 15000 });
  });

  it('a stroke is kept in the sidecar file and comes back once on reopening', async () => {
    await openBookFile('tracemonkey.pdf');
    assert.equal(await page.locator('#page-total').textContent(), '/ 14');
    await page.click('#pdf-annot-tools [data-mode="15"]');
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
    await page.waitForSelector('.pdf-viewer .inkEditor', { state: 'attached', timeout: 10000 });
    await page.waitForTimeout(1500);
    assert.equal(await page.locator('.pdf-viewer .inkEditor').count(), 1);
    assert.deepEqual(JSON.parse(fs.readFileSync(sidecar, 'utf8')).map((r) => r.annotationType), [15]);
  });
});
