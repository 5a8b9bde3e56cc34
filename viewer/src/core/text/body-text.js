// The body of an answer read as text within a bound. No page state here: the reading worker uses it too.

/**
 * The body of an answer as UTF-8 text, read no further than `limit` bytes; beyond, the reading stops and
 * `tooLarge()` is thrown.
 */
export async function textUpTo(res, limit, tooLarge) {
  const declared = Number(res.headers.get('Content-Length'));
  if (declared > limit) {
    res.body?.cancel().catch(() => {});
    throw tooLarge();
  }
  if (!res.body) return res.text();
  const stream = res.body.getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { value, done } = await stream.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      stream.cancel().catch(() => {});
      throw tooLarge();
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.byteLength; }
  return new TextDecoder().decode(bytes);
}

/** An answer over the bound: `tooLarge` tells it from a failed read. */
export const bodyTooLarge = () => Object.assign(new Error('the answer is larger than its size bound'), { tooLarge: true });

/** The text of the answer at `url` (at most `limit` bytes); fails on a network error or a status other than 2xx. */
export async function fetchTextUpTo(url, limit, signal) {
  const res = await fetch(url, { signal });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return textUpTo(res, limit, bodyTooLarge);
}
