// Benchmark (not a test): time from the open command to the first PDF page drawn, in the reader's built
// page and in a page built the way pdf.js's own examples build a viewer from pdfjs-dist's web/
// components with pdf.js's defaults, in the same Chromium; plus bytes fetched for a file over 100 MiB.
//
//   node bench/pdf-open.mjs            (from viewer/, after `npm run build`)
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.js';
import { pdfBook, grownPdf } from '../e2e/pdf-books.js';
import { launch } from '../e2e/browser.js';

const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const corpus = path.resolve(viewerDir, '..', '..', 'shared', 'corpus', 'pdf');
const RUNS = Number(process.env.RUNS || 5);

// The comparison page: PDFViewer, EventBus and PDFLinkService with pdf.js's own defaults.
const BASELINE_HTML = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/web/pdf_viewer.css">
<style>body{margin:0;background:#808080}#viewerContainer{overflow:auto;position:absolute;width:100%;height:100%}</style>
<script type="module" src="/baseline.mjs"></script></head>
<body><div id="viewerContainer"><div id="viewer" class="pdfViewer"></div></div></body></html>`;
const BASELINE_JS = `import * as pdfjsLib from '/build/pdf.mjs';
const { EventBus, PDFLinkService, PDFViewer } = await import('/web/pdf_viewer.mjs');
pdfjsLib.GlobalWorkerOptions.workerSrc = '/build/pdf.worker.mjs';
const container = document.getElementById('viewerContainer');
const eventBus = new EventBus();
const linkService = new PDFLinkService({ eventBus });
const viewer = new PDFViewer({ container, eventBus, linkService });
linkService.setViewer(viewer);
eventBus.on('pagesinit', () => { viewer.currentScaleValue = 'page-width'; });
const doc = await pdfjsLib.getDocument({ url: new URLSearchParams(location.search).get('file'), cMapUrl: '/cmaps/', cMapPacked: true }).promise;
viewer.setDocument(doc);
linkService.setDocument(doc, null);`;

function baselineServer() {
  const dist = path.join(viewerDir, 'node_modules', 'pdfjs-dist');
  const types = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p === '/' || p === '/index.html') { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end(BASELINE_HTML); return; }
    if (p === '/baseline.mjs') { res.writeHead(200, { 'Content-Type': 'text/javascript' }); res.end(BASELINE_JS); return; }
    const file = path.join(dist, path.normalize(p));
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  })));
}

// Milliseconds from navigation start to the first page drawn (pdf.js marks a drawn page data-loaded).
const FIRST_PAGE = () => new Promise((resolve) => {
  const check = () => {
    const page = document.querySelector('.page[data-loaded="true"] canvas');
    if (page) resolve(performance.now()); else requestAnimationFrame(check);
  };
  check();
});

async function measure(chrome, url, book) {
  const context = await chrome.newContext();
  const page = await context.newPage();
  book.log.length = 0;
  await page.goto(url);
  const ms = await page.evaluate(FIRST_PAGE);
  const atFirst = book.log.reduce((n, r) => n + r.bytes, 0);
  await page.waitForTimeout(3000);
  const after3s = book.log.reduce((n, r) => n + r.bytes, 0);
  const requests = book.log.length;
  await context.close();
  return { ms, atFirst, after3s, requests };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const MiB = (n) => `${(n / 1048576).toFixed(1)} MiB`;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-pdf-bench-'));
try {
  const small = fs.readFileSync(path.join(corpus, 'compressed.tracemonkey-pldi-09.pdf'));
  const books = {
    tracemonkey: pdfBook('tracemonkey', small),
    large: pdfBook('large', grownPdf(small, 200 * 1048576, path.join(tmp, 'large.pdf'))),
  };
  const target = await startServer({ distDir: path.join(viewerDir, 'dist'), books });
  const baseline = await baselineServer();
  const chrome = await launch();
  console.log(`runs: ${RUNS} (median); first page drawn, bytes fetched by then and 3 s later, requests`);
  for (const name of Object.keys(books)) {
    const file = `${target.url}/books/${name}/publication.pdf`;
    for (const [who, url] of [
      ['reader', `${target.url}/index.html?manifest=/books/${name}/manifest.json`],
      ['pdf.js components', `${baseline.url}/index.html?file=${encodeURIComponent(file)}`],
    ]) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await measure(chrome, url, books[name]));
      const m = (k) => median(runs.map((r) => r[k]));
      console.log(`${name.padEnd(12)} ${who.padEnd(18)} ${m('ms').toFixed(0).padStart(6)} ms  ${MiB(m('atFirst')).padStart(10)}  ${MiB(m('after3s')).padStart(10)}  ${String(m('requests')).padStart(5)} requests`);
    }
  }
  await chrome.close();
  await baseline.close();
  await target.close();
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
