// The distance between two lines of a vertically written chapter: a sideways turn moves by whole lines.

const pitchCache = new WeakMap();

export function linePitch(doc) {
  const known = pitchCache.get(doc);
  if (known > 0) return known;
  let pitch = 0;
  for (const p of Array.from(doc.querySelectorAll('p')).slice(0, 60)) {
    const range = doc.createRange();
    range.selectNodeContents(p);
    const edges = [...new Set(Array.from(range.getClientRects(), (r) => Math.round(r.right)))];
    if (edges.length >= 3) {
      edges.sort((a, b) => b - a);
      const diffs = edges.slice(1).map((e, i) => edges[i] - e).sort((a, b) => a - b);
      pitch = diffs[Math.floor(diffs.length / 2)];
      break;
    }
  }
  if (!(pitch > 0)) {
    const el = doc.body || doc.documentElement;
    const cs = doc.defaultView.getComputedStyle(el);
    const lh = parseFloat(cs.lineHeight);
    pitch = Number.isFinite(lh) ? lh : (parseFloat(cs.fontSize) * 1.5 || 0);
  }
  if (pitch > 0) pitchCache.set(doc, pitch);
  return pitch;
}
