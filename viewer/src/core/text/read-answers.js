// What the reading worker does (read-worker.js runs it on its own scope): reads the texts it is asked for
// and sends each back, or stops one when told to.
//
// Messages in: {id, url, limit} reads; {id, abort: true} stops a read. Out: {id, text} or {id, error,
// tooLarge}.
import { fetchTextUpTo } from './body-text.js';

/** Answers reads asked for through `scope` (anything with postMessage and message events). */
export function answerReads(scope) {
  const reads = new Map();
  const read = async ({ id, url, limit }) => {
    const controller = new AbortController();
    reads.set(id, controller);
    try {
      const text = await fetchTextUpTo(url, limit, controller.signal);
      scope.postMessage({ id, text });
    } catch (e) {
      scope.postMessage({ id, error: String(e?.message ?? e), tooLarge: !!e?.tooLarge });
    } finally {
      reads.delete(id);
    }
  };
  scope.addEventListener('message', ({ data }) => {
    if (data?.abort) reads.get(data.id)?.abort();
    else if (data?.url) read(data);
  });
}
