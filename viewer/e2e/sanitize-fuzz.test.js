// The chapter cleaning step in the browser's own parsers, over seeded random chapters that mix book markup
// with every way a chapter could carry script (test/support/hostile-markup.js). Each chapter is parsed as
// the reader parses it (XHTML, else HTML), cleaned, checked, written out and read back both ways, checked
// again, and then shown in a frame that may run scripts on a page without any script policy, where a
// script that survived would call the page. Nothing may survive and nothing may call.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.js';
import { hostileMarkup, randomOf, survivors } from '../test/support/hostile-markup.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SAMPLES = Number(process.env.VV_FUZZ_SAMPLES || 600);
const SEED = Number(process.env.VV_FUZZ_SEED || 20240524);

// The module as the page has it, made a plain script: it imports nothing.
const sanitizeSource = fs.readFileSync(path.join(viewerDir, 'src', 'core', 'text', 'sanitize.js'), 'utf8')
  .replace(/^export /gm, '');

describe('cleaning chapters in the browser', () => {
  let chrome;
  let page;

  before(async () => {
    chrome = await launch();
    const context = await chrome.newContext();
    page = await context.newPage();
    await page.route('http://fuzz.test/**', (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }));
    await page.goto('http://fuzz.test/');
    await page.addScriptTag({ content: `${sanitizeSource}\nwindow.survivors = ${survivors.toString()};\nwindow.sanitizeChapter = sanitizeChapter;` });
    await page.evaluate(() => {
      window.calls = [];
      window.x = (...a) => window.calls.push(a.join(' ') || 'x');
    });
  });

  after(async () => { await chrome?.close(); });

  it(`leaves nothing that runs in ${SAMPLES} random chapters (seed ${SEED})`, async () => {
    const random = randomOf(SEED);
    // Every payload of the generator calls x(); in a frame that is the page's.
    const markups = Array.from({ length: SAMPLES }, () => hostileMarkup(random).replace(/\bx\(\)/g, 'top.x()'));
    const failures = await page.evaluate(async (list) => {
      const out = [];
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-same-origin allow-scripts');
      document.body.append(frame);
      const show = (text, type) => new Promise((resolve) => {
        const url = URL.createObjectURL(new Blob([text], { type }));
        const done = () => { clearTimeout(timer); frame.removeEventListener('load', done); URL.revokeObjectURL(url); resolve(); };
        const timer = setTimeout(done, 3000);
        frame.addEventListener('load', done);
        frame.src = url;
      });
      for (const markup of list) {
        const parser = new DOMParser();
        let doc = parser.parseFromString(markup, 'application/xhtml+xml');
        const xml = !doc.getElementsByTagName('parsererror').length;
        if (!xml) doc = parser.parseFromString(markup, 'text/html');
        window.sanitizeChapter(doc);
        const left = window.survivors(doc);
        const written = new XMLSerializer().serializeToString(doc);
        for (const type of ['application/xhtml+xml', 'text/html']) {
          const again = parser.parseFromString(written, type);
          if (again.getElementsByTagName('parsererror').length) continue;
          left.push(...window.survivors(again).map((s) => `${type}: ${s}`));
        }
        window.calls.length = 0;
        // The navigator shows a chapter under its own type: what the XML parser took, as XHTML.
        await show(written, xml ? 'application/xhtml+xml' : 'text/html');
        if (window.calls.length) left.push(`ran: ${window.calls.join(', ')}`);
        if (left.length) out.push({ markup, written, left });
        if (out.length >= 5) break;
      }
      return out;
    }, markups);
    assert.deepEqual(failures, []);
  });
});
