// The page inside the real program: its browser started headless through VORTAVIEWER_WEBVIEW_ARGS and
// reached over a second DevTools connection. Runs when VV_PROGRAM names the built program
// (e.g. VV_PROGRAM=build/src/vortaviewer); skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startProgram, programPath, corpusDir } from './program.js';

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
    await page.waitForSelector('#library:not([hidden]) .lib-card', { timeout: 20000 });
    assert.equal(await page.locator('.lib-card').count(), 1);
    await page.click('.lib-card .lib-open');
    await page.waitForFunction(() => document.getElementById('status').textContent === '완료', null, { timeout: 20000 });
    assert.equal(await page.locator('#library').isHidden(), true);
    const before = Number(await page.locator('#page-input').inputValue());
    await page.click('#next-btn');
    await page.waitForFunction((b) => Number(document.getElementById('page-input').value) > b, before, { timeout: 10000 });
  });
});
