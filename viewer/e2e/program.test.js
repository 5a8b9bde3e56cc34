// The page inside the real program: its browser started headless through VORTAVIEWER_WEBVIEW_ARGS and
// reached over a second DevTools connection. Runs when VV_PROGRAM names the built program
// (e.g. VV_PROGRAM=build/src/vortaviewer); skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, programPath, corpusDir, exposePageCommands } from './program.js';
import { PATIENCE } from './waits.js';

describe('inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram({ 'childrens-literature.epub': path.join(corpusDir, 'epub', 'childrens-literature.epub') });
    ({ page } = program);
  });

  after(async () => {
    await program?.stop();
  });

  it('shows the library and reads a book from it', async () => {
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: PATIENCE });
    assert.equal(await page.locator('.lib-card').count(), 1);
    await page.click('.lib-card .lib-open');
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: PATIENCE });
    assert.equal(await page.locator('#library').isHidden(), true);
    const before = Number(await page.locator('#page-input').inputValue());
    await page.click('#next-btn');
    await page.waitForFunction((b) => Number(document.getElementById('page-input').value) > b, before, { timeout: PATIENCE });
  });

  it('stores a large annotation record whole, and calls in the order the page made them', async () => {
    // Through the page's own command wrappers, as the PDF viewer calls them: a record this large travels
    // beside the call, as a Blob the program reads.
    await exposePageCommands(page, ['annots_save', 'annots_load']);
    const result = await page.evaluate(async () => {
      const main = { annotsSave: window.__commands.annots_save, annotsLoad: window.__commands.annots_load };
      const big = '[' + Array.from({ length: 40000 }, (_, i) => JSON.stringify({ t: `주석 "${i}" \\ ✓`, p: i })).join(',') + ']';
      const small = '[{"t":"마지막"}]';
      // Not awaited in between: the small save is made last, so it is what stays.
      await Promise.all([main.annotsSave(big), main.annotsSave(small)]);
      const afterBoth = await main.annotsLoad();
      await main.annotsSave(big);
      const loaded = await main.annotsLoad();
      return { bigLength: big.length, afterBoth: afterBoth === big ? 'the large record' : afterBoth, same: loaded === big, big };
    });
    assert.ok(result.bigLength >= 1 << 20, `${result.bigLength} characters`);
    assert.equal(result.afterBoth, '[{"t":"마지막"}]');
    assert.equal(result.same, true);
    const sidecar = path.join(program.booksDir, 'childrens-literature.epub.annots.json');
    assert.equal(fs.readFileSync(sidecar, 'utf8'), result.big);
    assert.deepEqual(fs.readdirSync(program.booksDir).filter((f) => f.endsWith('.part')), []);
  });
});
