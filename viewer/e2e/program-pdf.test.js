// PDF books inside the real program: the worker, character maps and WebAssembly decoders served from the
// embedded files under the window's policy, and annotations kept in the book's sidecar file.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, corpusDir, waitFor } from './program.js';
import { quietFor, PATIENCE } from './waits.js';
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
      'image.pdf': textPdf([['A page for an image']]),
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
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
    await page.waitForSelector('.pdf-viewer .page[data-loaded="true"] canvas', { timeout: PATIENCE });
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
    await page.waitForFunction(() => /한국어/.test(document.querySelector('.pdf-viewer .textLayer')?.textContent ?? ''), null, { timeout: PATIENCE });
  });

  const sidecarOf = (file) => path.join(program.booksDir, `${file}.annots.json`);
  const readRecords = (file) => (fs.existsSync(sidecarOf(file)) ? JSON.parse(fs.readFileSync(sidecarOf(file), 'utf8')) : []);
  /** Waits until the stored document of `file` passes `check` and gives it. */
  const waitRecords = (file, check, what) => waitFor(() => { const r = readRecords(file); return check(r) && r; }, PATIENCE, what);
  const firstPage = () => page.locator('.pdf-viewer .page').first().boundingBox();
  const tool = (mode) => page.click(`#pdf-annot-tools [data-mode="${mode}"]`);

  /** A stroke on page 1, the `row`th below the top right quarter (away from the notes of these tests). */
  async function stroke(row = 0) {
    // pdf.js takes strokes once it has switched the page's layer to the drawing tool.
    await page.locator('.pdf-viewer .page[data-page-number="1"] .annotationEditorLayer.inkEditing').waitFor({ state: 'attached', timeout: PATIENCE });
    const box = await firstPage();
    const [x, y] = [box.x + box.width / 2, box.y + 150 + row * 80];
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x + i * 15, y + i * 6);
    await page.mouse.up();
  }
  // Stored numbers as compared: pdf.js's page fractions give back 99.99999999999999 for 100.
  const rounded = (v) => {
    if (Array.isArray(v)) return v.map(rounded);
    if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, rounded(x)]));
    return typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v;
  };
  const setRange = (id, value) => page.evaluate(([id, value]) => {
    const input = document.getElementById(id);
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, value]);

  /** Opens `file` and waits until the stored annotations of its first page are back (`count` editors). */
  async function reopen(file, count) {
    await openBookFile(file);
    await page.waitForFunction((n) => document.querySelectorAll('.pdf-viewer .page[data-page-number="1"] .annotationEditorLayer > div[id]').length === n,
      count, { timeout: PATIENCE });
  }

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
    await tool(13);
    // The first stroke of the drawing tool is drawn with its start settings.
    await tool(15);
    await stroke();
    const [drawn] = await waitRecords('two-pages.pdf', (r) => r.length === 1, 'the first stroke');
    assert.deepEqual([drawn.annotationType, drawn.color, drawn.thickness, drawn.opacity], [15, [34, 34, 34], 3, 1]);
    await tool(15);
    // In the narrow window's menu the pop-up lies in place, within the menu, below the tool buttons.
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      await page.click('#more-btn');
      await tool(15);
      const boxes = await page.evaluate(() => [document.getElementById('overflow-actions'), document.getElementById('pdf-annot-params'),
        document.querySelector('#pdf-annot-tools [data-mode="15"]')].map((e) => e.getBoundingClientRect().toJSON()));
      const [menu, pop, button] = boxes;
      assert.ok(pop.width > 0 && pop.left >= menu.left && pop.right <= menu.right && pop.top >= button.bottom, JSON.stringify(boxes));
      await tool(15);
      await page.click('#more-btn');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('a note keeps its typing through saves and pauses, reopens where it was, and undo starts empty at every opening', async () => {
    const file = 'notes.pdf';
    await openBookFile(file);
    await tool(3);
    const box = await firstPage();
    // A first note, committed; saved 800 ms after the next click, while the second box is still empty.
    // A click makes a note box that takes the typing once it has the focus (later on a busy machine).
    const emptyBoxFocused = () => page.waitForFunction(() => document.activeElement?.isContentEditable === true
      && document.activeElement.textContent === '', null, { timeout: PATIENCE });
    await page.mouse.click(box.x + 100, box.y + 120);
    await emptyBoxFocused();
    await page.keyboard.type('alpha');
    await page.keyboard.press('Escape');
    // The next click makes a new box only once the first has left its editing (a click before that ends it).
    await page.waitForFunction(() => document.activeElement?.isContentEditable !== true, null, { timeout: PATIENCE });
    await page.mouse.click(box.x + 100, box.y + 320);
    await waitRecords(file, (r) => r.some((x) => x.value === 'alpha'), 'the first note saved');
    await emptyBoxFocused();
    await page.keyboard.type('beta');
    await waitRecords(file, (r) => r.some((x) => x.value === 'beta'), 'the note being typed saved as it shows');
    await page.keyboard.type(' gamma');
    const typed = await waitRecords(file, (r) => r.some((x) => x.value === 'beta gamma'), 'the typing after the pause');
    assert.deepEqual(typed.map((x) => [x.annotationType, x.value]), [[3, 'alpha'], [3, 'beta gamma']]);
    assert.equal(await page.evaluate(() => document.activeElement?.isContentEditable === true
      && document.activeElement.textContent === 'beta gamma'), true, 'the box is still being typed in');
    await page.keyboard.press('Escape');
    await tool(3);
    const notes = () => page.locator('.pdf-viewer .freeTextEditor').evaluateAll((els) => els.map((e) => {
      const r = e.getBoundingClientRect();
      return [e.textContent.replaceAll('\u00a0', ' '), Math.round(r.left), Math.round(r.top)];
    }));
    const placed = await notes();
    const stored = readRecords(file).map((x) => x.rect);

    for (let cycle = 1; cycle <= 3; cycle++) {
      await reopen(file, 2 + cycle - 1);
      assert.deepEqual(await notes(), placed, `the notes on screen after opening ${cycle}`);
      assert.equal(await page.locator('#pdf-annot-undo').isDisabled(), true, `nothing to undo after opening ${cycle}`);
      // Undo right after opening takes nothing away; a new stroke is saved beside what was stored.
      await tool(15);
      await page.keyboard.press('Control+z');
      await stroke(cycle);
      const now = await waitRecords(file, (r) => r.length === 2 + cycle, `the stroke of opening ${cycle}`);
      assert.deepEqual(rounded(now.filter((x) => x.annotationType === 3).map((x) => x.rect)), rounded(stored), `the stored notes after opening ${cycle}`);
      await tool(15);
    }
  });

  it('an image put back at opening is not undone once its picture has loaded', async () => {
    const file = 'image.pdf';
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="#d02020"/></svg>';
    const image = {
      annotationType: 13, pageIndex: 0, rect: [300, 500, 380, 580], rotation: 0, isSvg: true,
      bitmapUrl: `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`,
    };
    fs.writeFileSync(sidecarOf(file), JSON.stringify([image]));
    await reopen(file, 1);
    await page.locator('.pdf-viewer .stampEditor canvas').waitFor({ state: 'attached', timeout: PATIENCE });
    assert.equal(await page.locator('#pdf-annot-undo').isDisabled(), true, 'nothing to undo');
    await tool(15);
    await page.keyboard.press('Control+z');
    await stroke(3);
    const saved = await waitRecords(file, (r) => r.length === 2, 'the stroke beside the image');
    assert.deepEqual(saved.map((x) => x.annotationType), [13, 15]);
    await tool(15);
  });

  it("the PDF's own sticky note shows its icon", async () => {
    await openBookFile('own-notes.pdf');
    const icon = page.locator('.pdf-viewer .textAnnotation img');
    await icon.waitFor({ state: 'attached', timeout: PATIENCE });
    const answer = await icon.evaluate(async (img) => {
      const res = await fetch(img.src);
      return [new URL(img.src).pathname.split('/').pop(), res.status, res.headers.get('content-type')];
    });
    assert.deepEqual(answer, ['annotation-note.svg', 200, 'image/svg+xml']);
    await page.waitForFunction(() => [...document.querySelectorAll('.textAnnotation img')].some((i) => i.complete && i.naturalWidth > 0),
      null, { timeout: PATIENCE });
  });

  it("a moved note of the PDF's own shows once, where it was moved, at every opening", async () => {
    const file = 'own-notes.pdf';
    await openBookFile(file);
    // Blue pixels of the canvas inside the box the file gives its note ([100 560 320 600] on a 612 × 792 page).
    const bluePixels = () => page.evaluate(() => {
      const c = document.querySelector('.pdf-viewer .page[data-page-number="1"] canvas');
      const sx = c.width / 612;
      const sy = c.height / 792;
      const data = c.getContext('2d').getImageData(Math.round(100 * sx), Math.round((792 - 600) * sy), Math.round(220 * sx), Math.round(40 * sy)).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 2] > 150 && data[i] < 100 && data[i + 1] < 100) n++;
      return n;
    });
    assert.ok(await bluePixels() > 50, 'the file draws its own note');

    await tool(3);
    const note = page.locator('.pdf-viewer .freeTextEditor', { hasText: 'Own note' });
    await note.click();
    const from = await note.boundingBox();
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 20, from.y + from.height / 2 + i * 8);
    await page.mouse.up();
    const [moved] = await waitRecords(file, (r) => r.length === 1, 'the moved note');
    assert.deepEqual([moved.annotationType, moved.value, moved.fontSize, moved.color], [3, 'Own note', 14, [0, 0, 255]]);
    assert.equal(typeof moved.annotationElementId, 'string');
    assert.ok(moved.rect[1] < 560 - 30, `moved down: ${moved.rect}`);
    const placed = await note.boundingBox();
    await tool(3);

    for (let cycle = 1; cycle <= 2; cycle++) {
      await reopen(file, 1);
      await page.waitForFunction(() => document.querySelector('.pdf-viewer .page[data-page-number="1"] canvas'), null, { timeout: PATIENCE });
      await waitFor(async () => (await bluePixels()) === 0, PATIENCE, `the original drawn without its note after opening ${cycle}`);
      const shown = await page.locator('.pdf-viewer .freeTextEditor').evaluateAll((els) => els.map((e) => e.textContent.replaceAll('\u00a0', ' ')));
      assert.deepEqual(shown, ['Own note']);
      const at = await note.boundingBox();
      assert.ok(Math.abs(at.x - placed.x) < 1 && Math.abs(at.y - placed.y) < 1, `where it was moved: ${JSON.stringify([at, placed])}`);
      // With the text tool on, pdf.js does not bring the original back as a second note.
      await tool(3);
      assert.equal(await page.locator('.pdf-viewer .freeTextEditor').count(), 1);
      await tool(3);
    }
    assert.deepEqual(readRecords(file), [moved]);
  });

  it('a note on a page out of view keeps its colour when another page is saved', async () => {
    const file = 'two-pages.pdf';
    const note = {
      annotationType: 3, pageIndex: 1, rect: [100, 500, 200, 520], rotation: 0, color: [255, 0, 0], fontSize: 12, value: 'red note',
    };
    fs.writeFileSync(sidecarOf(file), JSON.stringify([note]));
    await openBookFile(file);
    // The note is put back on page 2; back on page 1, the page view keeps page 2 out of the document.
    await page.keyboard.press('End');
    await page.locator('.pdf-viewer .freeTextEditor', { hasText: 'red note' }).waitFor({ timeout: PATIENCE });
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.getElementById('page-input').value === '1'
      && !document.querySelector('.pdf-viewer .page[data-page-number="2"]'), null, { timeout: PATIENCE });
    await tool(15);
    await stroke();
    const saved = await waitRecords(file, (r) => r.length === 2, 'the stroke beside the note');
    assert.deepEqual(rounded(saved.find((x) => x.annotationType === 3)), note);
    await tool(15);
  });

  it('a stroke is kept in the sidecar file and comes back once on reopening', async () => {
    await openBookFile('tracemonkey.pdf');
    assert.equal(await page.locator('#page-total').textContent(), '/ 14');
    await page.click('#pdf-annot-tools [data-mode="15"]');
    await page.waitForSelector('#pdf-annot-tools [data-mode="15"][aria-pressed="true"]', { timeout: PATIENCE });
    const box = await page.locator('.pdf-viewer .page').first().boundingBox();
    await page.mouse.move(box.x + 200, box.y + 150);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + 200 + i * 25, box.y + 150 + i * 10);
    await page.mouse.up();
    const sidecar = path.join(program.booksDir, 'tracemonkey.pdf.annots.json');
    const text = await waitFor(() => fs.existsSync(sidecar) && fs.readFileSync(sidecar, 'utf8'), PATIENCE, 'the annotations file');
    const records = JSON.parse(text);
    assert.deepEqual(records.map((r) => [r.annotationType, r.pageIndex]), [[15, 0]]);
    await page.click('#pdf-annot-tools [data-mode="15"]');
    await openBookFile('tracemonkey.pdf');
    await page.waitForSelector('.pdf-viewer .inkEditor', { state: 'attached', timeout: PATIENCE });
    await quietFor(1500, 'the stored stroke shown or stored a second time');
    assert.equal(await page.locator('.pdf-viewer .inkEditor').count(), 1);
    assert.deepEqual(JSON.parse(fs.readFileSync(sidecar, 'utf8')).map((r) => r.annotationType), [15]);
  });
});
