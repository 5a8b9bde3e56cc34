// The page inside the real program: its browser started headless through VORTAVIEWER_WEBVIEW_ARGS and
// reached over a second DevTools connection. Runs when VV_PROGRAM names the built program
// (e.g. VV_PROGRAM=build/src/vortaviewer); skipped otherwise.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const corpusDir = path.resolve(repoRoot, '..', 'shared', 'corpus');
const programPath = process.env.VV_PROGRAM ? path.resolve(repoRoot, process.env.VV_PROGRAM) : '';
const APP_ID = 'com.vorta.vortaviewer';

async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('inside the program', { skip: programPath ? false : 'VV_PROGRAM is not set' }, () => {
  let home;
  let child;
  let browser;
  let page;
  const output = [];

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-program-'));
    const books = path.join(home, 'data', APP_ID, 'books');
    fs.mkdirSync(books, { recursive: true });
    fs.copyFileSync(path.join(corpusDir, 'epub', 'childrens-literature.epub'), path.join(books, 'childrens-literature.epub'));
    child = spawn(programPath, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_RUNTIME_DIR: fs.mkdtempSync(path.join(home, 'run-')),
        VORTAVIEWER_WEBVIEW_ARGS: '--headless=new --remote-debugging-port=0',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.on('data', (d) => output.push(String(d)));
    child.stderr.on('data', (d) => output.push(String(d)));
    const portFile = path.join(home, 'data', APP_ID, 'webview', 'DevToolsActivePort');
    const port = await waitFor(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').split('\n')[0], 20000, 'the DevTools port');
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    page = await waitFor(() => browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('http://app.localhost/')), 20000, 'the page');
  });

  after(async () => {
    await browser?.close().catch(() => {});
    if (child && child.exitCode === null) {
      const exited = new Promise((r) => { child.once('exit', r); setTimeout(r, 5000); });
      child.kill('SIGTERM');
      await exited;
    }
    if (process.env.VV_PROGRAM_LOG) console.log(output.join(''));
    // The program's browser may still be writing its profile for a moment; a leftover temp folder is harmless.
    try { if (home) fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }); } catch { /* left behind */ }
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
