// A loopback server for the end-to-end run: the built page with the window's content security policy,
// and fixture books under /books/<name>/ answered like the program's book handler (manifest and
// positions with their types and the book key header, resources whole or by byte range, CORS).
import crypto from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

export const WINDOW_CSP = "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self'; "
  + "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'";
// As the program does: the page's nonce placeholder becomes a new nonce at every load, named in script-src.
const NONCE_PLACEHOLDER = '__vv_script_nonce__';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8', '.json': 'application/json',
  '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.xhtml': 'application/xhtml+xml', '.ttf': 'font/ttf', '.otf': 'font/otf',
  '.woff': 'font/woff', '.woff2': 'font/woff2',
};

const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': '*' };

function sendBody(req, res, status, headers, body) {
  const range = req.headers.range && /^bytes=(\d*)-(\d*)$/.exec(req.headers.range);
  if (range && body.length) {
    const start = range[1] === '' ? Math.max(0, body.length - Number(range[2])) : Number(range[1]);
    const end = range[1] === '' || range[2] === '' ? body.length - 1 : Math.min(body.length - 1, Number(range[2]));
    if (start <= end) {
      res.writeHead(206, { ...headers, 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${body.length}`, 'Content-Length': end - start + 1 });
      res.end(req.method === 'HEAD' ? undefined : body.subarray(start, end + 1));
      return end - start + 1;
    }
  }
  res.writeHead(status, { ...headers, 'Accept-Ranges': 'bytes', 'Content-Length': body.length });
  res.end(req.method === 'HEAD' ? undefined : body);
  return body.length;
}

function serveBook(req, res, book, rest, hooks) {
  if (req.method === 'OPTIONS') { res.writeHead(204, { ...CORS, 'Access-Control-Allow-Headers': '*' }); res.end(); return; }
  if (rest === 'manifest.json') {
    const override = hooks.manifest?.(book);
    if (override) { override(res); return; }
    sendBody(req, res, 200, { ...CORS, 'Content-Type': 'application/webpub+json', 'x-book-key': '0123456789abcdef' }, Buffer.from(JSON.stringify(book.manifest)));
    return;
  }
  if (rest === 'positions.json') {
    sendBody(req, res, 200, { ...CORS, 'Content-Type': 'application/vnd.readium.position-list+json' }, Buffer.from(JSON.stringify(book.positions)));
    return;
  }
  const body = book.read(rest);
  book.log?.push({ path: rest, range: req.headers.range ?? null, bytes: 0 });
  if (book.noRanges) delete req.headers.range;
  if (!body) { res.writeHead(404, { ...CORS, 'Content-Type': 'text/plain' }); res.end(`not found: ${rest}`); return; }
  const type = book.typeOf(rest) || TYPES[path.extname(rest).toLowerCase()] || 'application/octet-stream';
  const sent = sendBody(req, res, 200, { ...CORS, 'Content-Type': type }, body);
  if (book.log?.length) book.log[book.log.length - 1].bytes = sent;
}

/** Starts the server on a free loopback port; resolves with {url, close, hooks}. */
export function startServer({ distDir, books }) {
  const hooks = {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let p;
    try { p = decodeURIComponent(url.pathname); } catch { p = url.pathname; }
    const bm = /^\/books\/([^/]+)\/(.*)$/.exec(p);
    if (bm) {
      const book = books[bm[1]];
      if (!book) { res.writeHead(404); res.end('no such book'); return; }
      serveBook(req, res, book, bm[2], hooks);
      return;
    }
    // The program's one open-book slot: the book last loaded into it, under one base URL.
    const sm = /^\/slot(-select|-current)?\/(.*)$/.exec(p);
    if (sm && sm[1] === '-select') { hooks.slot = sm[2]; res.writeHead(204); res.end(); return; }
    if (sm && sm[1] === '-current') { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end(hooks.slot ?? ''); return; }
    if (sm) {
      const book = books[hooks.slot];
      if (!book) { res.writeHead(404, CORS); res.end('no book open'); return; }
      serveBook(req, res, book, sm[2], hooks);
      return;
    }
    const rm = /^\/remote\/([^/]+)\/manifest\.json$/.exec(p);
    if (rm && books[rm[1]]) {
      // A remote publication whose book file the program may fetch and read locally.
      const headers = { ...CORS, 'Content-Type': 'application/webpub+json', 'x-local-openable': '1' };
      if (url.searchParams.has('sha')) headers['x-content-sha256'] = url.searchParams.get('sha');
      sendBody(req, res, 200, headers, Buffer.from(JSON.stringify(books[rm[1]].manifest)));
      return;
    }
    if (p.startsWith('/status/')) { res.writeHead(Number(p.slice(8)) || 500); res.end('status'); return; }
    if (p === '/nullmanifest/manifest.json') { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('null'); return; }
    if (p === '/notjson/manifest.json') { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('{not json'); return; }
    let file = path.join(distDir, path.normalize(p).replace(/^([/\\])+/, ''));
    if (!file.startsWith(distDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(distDir, 'index.html');
    const ext = path.extname(file).toLowerCase();
    const headers = { 'Content-Type': TYPES[ext] || 'application/octet-stream' };
    let body = fs.readFileSync(file);
    if (ext === '.html') {
      const nonce = crypto.randomBytes(32).toString('hex');
      body = Buffer.from(body.toString('utf8').replaceAll(NONCE_PLACEHOLDER, nonce));
      headers['Content-Security-Policy'] = WINDOW_CSP.replace("script-src 'self'", `script-src 'self' 'nonce-${nonce}'`);
    }
    sendBody(req, res, 200, headers, body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, hooks, close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }) });
    });
  });
}
