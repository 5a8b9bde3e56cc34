// Where pdf.js reads the file from: a one-byte probe decides between letting pdf.js load the URL, one
// whole request, or a range transport that fetches only the ranges pdf.js asks for.
import { PDFDataRangeTransport } from './pdfjs.js';
import { chooseLoad, contentRangeTotal, rangeHeader } from './rules.js';

/** Fetches [begin, end): the book handler answers at most a few MiB at a time, so ask until it is all there. */
export async function fetchRange(url, begin, end, signal, fetchImpl = fetch) {
  const parts = [];
  let at = begin;
  while (at < end) {
    const res = await fetchImpl(url, { headers: { Range: rangeHeader(at, end) }, signal });
    if (res.status !== 206 && res.status !== 200) throw new Error(`HTTP ${res.status}`);
    let bytes = new Uint8Array(await res.arrayBuffer());
    if (res.status === 200) bytes = bytes.subarray(at, end);
    else {
      const m = /bytes\s+(\d+)-/.exec(res.headers.get('Content-Range') || '');
      if (m && Number(m[1]) !== at) throw new Error(`range answered from ${m[1]} instead of ${at}`);
    }
    if (!bytes.length) throw new Error('empty range answer');
    parts.push(bytes.subarray(0, end - at));
    at += Math.min(bytes.length, end - at);
  }
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(end - begin);
  let o = 0;
  for (const p of parts) { out.set(p, o); o += p.length; }
  return out;
}

class RangeTransport extends PDFDataRangeTransport {
  constructor(url, length, signal) {
    super(length, null);
    this.url = url;
    this.signal = signal;
  }

  requestDataRange(begin, end) {
    fetchRange(this.url, begin, end, this.signal).then(
      (bytes) => { if (!this.signal.aborted) this.onDataRange(begin, bytes); },
      (e) => { if (!this.signal.aborted) console.error('pdf range', begin, end, e); },
    );
  }
}

/**
 * The getDocument parameters for the file at `url`: by URL, whole (ranges off) or through ranges.
 * `signal` ends the range fetches when the viewer goes.
 */
export async function probePdfSource(url, signal) {
  let choice = { mode: 'url' };
  try {
    const res = await fetch(url, { headers: { Range: 'bytes=0-0' }, signal });
    choice = chooseLoad(res.status, contentRangeTotal(res.headers.get('Content-Range')));
    res.body?.cancel().catch(() => {});
  } catch (e) {
    if (signal?.aborted) throw e;
    console.error('pdf range probe', url, e);
  }
  if (choice.mode === 'whole') return { mode: 'whole', params: { url, disableRange: true } };
  if (choice.mode === 'ranges') {
    return {
      mode: 'ranges',
      // pdf.js asks for what page 1 needs and no more; big chunks keep the request count low.
      params: { range: new RangeTransport(url, choice.length, signal), disableAutoFetch: true, disableStream: true },
    };
  }
  return { mode: 'url', params: { url } };
}
