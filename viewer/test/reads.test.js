import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { CHAPTER_TOO_LARGE, MAX_CHAPTER_BYTES } from '../src/core/text/chapter-limits.js';
import { answerReads } from '../src/core/text/read-answers.js';

// A worker in the page's place: the reading worker's own code answers on the other side, messages passed as
// the browser passes them (copied, each in a task of its own). `broken` makes it fail to start.
function fakeWorkers({ broken = false } = {}) {
  const made = [];
  const deliver = (to, data) => setTimeout(() => to.dispatchEvent(new MessageEvent('message', { data: structuredClone(data) })));
  class FakeWorker extends EventTarget {
    constructor() {
      super();
      this.sent = [];
      made.push(this);
      const inside = new EventTarget();
      inside.postMessage = (data) => deliver(this, data);
      this.inside = inside;
      if (broken) setTimeout(() => this.dispatchEvent(new Event('error')));
      else answerReads(inside);
    }

    postMessage(data) {
      this.sent.push(data);
      if (!broken) deliver(this.inside, data);
    }

    terminate() { this.terminated = true; }
  }
  return { FakeWorker, made };
}

// Answers of a fake book: a chapter's text by its path; "/slow" waits until its signal aborts.
function bookFetch(texts) {
  return vi.fn(async (url, { signal } = {}) => {
    const path = new URL(url).pathname;
    if (path === '/slow') {
      return new Promise((resolve, reject) => { signal.addEventListener('abort', () => reject(signal.reason)); });
    }
    if (!(path in texts)) return new Response('no such entry', { status: 404 });
    return new Response(texts[path]);
  });
}

describe('reading book texts through the reading worker', () => {
  let reads;
  let readChapterAt;
  let workers;

  async function load({ broken } = {}) {
    workers = fakeWorkers({ broken });
    const fetch = bookFetch({ '/a.xhtml': '<p>한글 text</p>', '/big.xhtml': 'x'.repeat(200) });
    vi.stubGlobal('fetch', fetch);
    vi.stubGlobal('Worker', workers.FakeWorker);
    vi.resetModules();
    reads = await import('../src/core/text/reads.js');
    ({ readChapterAt } = await import('../src/core/text/read-chapter.js'));
    return fetch;
  }

  beforeEach(() => { vi.unstubAllGlobals(); });
  afterEach(() => { vi.unstubAllGlobals(); });

  it('gives a text, a failed answer, and an answer over the bound as the page reads them itself', async () => {
    await load();
    expect(await reads.fetchText('http://epub.localhost/a.xhtml', 64)).toBe('<p>한글 text</p>');
    await expect(reads.fetchText('http://epub.localhost/none.xhtml', 64)).rejects.toThrow('HTTP 404');
    await expect(reads.fetchText('http://epub.localhost/big.xhtml', 64)).rejects.toMatchObject({ tooLarge: true });
    await expect(readChapterAt('http://epub.localhost/big.xhtml', 'big.xhtml', undefined)).resolves.toBe('x'.repeat(200));
    expect(workers.made).toHaveLength(1);
  });

  it('refuses a chapter over the page\'s bound read in the worker', async () => {
    const fetch = await load();
    const huge = 'http://epub.localhost/huge.xhtml';
    fetch.mockImplementation(async () => new Response('x', { headers: { 'Content-Length': String(MAX_CHAPTER_BYTES + 1) } }));
    await expect(readChapterAt(huge, 'huge.xhtml')).rejects.toMatchObject({ refused: CHAPTER_TOO_LARGE });
  });

  it('stops a read in the worker when its signal aborts, and rejects as an aborted fetch does', async () => {
    const fetch = await load();
    const controller = new AbortController();
    const read = reads.fetchText('http://epub.localhost/slow', 64, controller.signal);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    const [, { signal }] = fetch.mock.calls[0];
    controller.abort();
    await expect(read).rejects.toMatchObject({ name: 'AbortError' });
    expect(workers.made[0].sent.at(-1)).toMatchObject({ abort: true });
    await vi.waitFor(() => expect(signal.aborted).toBe(true));
    await expect(reads.fetchText('http://epub.localhost/a.xhtml', 64, controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('reads on the page\'s thread when the worker cannot start, the reads already asked for included', async () => {
    const fetch = await load({ broken: true });
    const first = reads.fetchText('http://epub.localhost/a.xhtml', 64);
    expect(await first).toBe('<p>한글 text</p>');
    expect(workers.made[0].terminated).toBe(true);
    expect(await reads.fetchText('http://epub.localhost/a.xhtml', 64)).toBe('<p>한글 text</p>');
    expect(workers.made).toHaveLength(1);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
