// Book texts read through the reading worker (read-worker.js), or on the page's thread where no worker
// can be made. Each read waits on its own message back; aborting one tells the worker to stop it.
import { fetchTextUpTo } from './body-text.js';

let worker;
let nextId = 1;
const waiting = new Map();

function failure({ error, tooLarge }) {
  return Object.assign(new Error(error), tooLarge ? { tooLarge: true } : {});
}

function readingWorker() {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== 'function') return worker;
  try {
    worker = new Worker(new URL('./read-worker.js', import.meta.url), { type: 'module' });
  } catch {
    return worker;
  }
  worker.addEventListener('message', ({ data }) => {
    const read = waiting.get(data?.id);
    if (!read) return;
    waiting.delete(data.id);
    if ('text' in data) read.resolve(data.text);
    else read.reject(failure(data));
  });
  // A worker that cannot run (its script refused, say) leaves the reads to the page's thread.
  worker.addEventListener('error', () => {
    worker?.terminate();
    worker = null;
    const stranded = [...waiting.values()];
    waiting.clear();
    for (const read of stranded) read.retry();
  });
  return worker;
}

/**
 * The text of the answer at `url`, at most `limit` bytes: fails on a network error or a status other than
 * 2xx, with an error whose `tooLarge` is true past the bound, and with an AbortError once `signal` aborts.
 */
export function fetchText(url, limit, signal) {
  if (signal?.aborted) return Promise.reject(signal.reason);
  const w = readingWorker();
  if (!w) return fetchTextUpTo(url, limit, signal);
  return new Promise((resolve, reject) => {
    const id = nextId++;
    const abort = () => {
      if (!waiting.delete(id)) return;
      worker?.postMessage({ id, abort: true });
      reject(signal.reason);
    };
    const done = (settle) => (value) => {
      signal?.removeEventListener('abort', abort);
      settle(value);
    };
    waiting.set(id, {
      resolve: done(resolve),
      reject: done(reject),
      retry: () => { done(() => {})(); fetchTextUpTo(url, limit, signal).then(resolve, reject); },
    });
    signal?.addEventListener('abort', abort, { once: true });
    w.postMessage({ id, url, limit });
  });
}
