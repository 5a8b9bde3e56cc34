// Two platform behaviours changed while a PDF is shown; each install gives back its undo.

/**
 * pdf.js asks for opaque canvases; the dark theme inverts the page drawing with a filter, which needs a
 * canvas that keeps its alpha. Every 2-D context asked with `alpha: false` gets `alpha: true`.
 */
export function forceCanvasAlpha(proto = globalThis.HTMLCanvasElement?.prototype) {
  const former = proto?.getContext;
  if (!former || former.__grayscale) return () => {};
  const replacement = function getContext(type, options) {
    if (type === '2d' && options && options.alpha === false) return former.call(this, type, { ...options, alpha: true });
    return former.call(this, type, options);
  };
  replacement.__grayscale = true;
  proto.getContext = replacement;
  return () => { if (proto.getContext === replacement) proto.getContext = former; };
}

function findDescriptor(obj, name) {
  for (let o = obj; o; o = Object.getPrototypeOf(o)) {
    const d = Object.getOwnPropertyDescriptor(o, name);
    if (d) return d;
  }
  return undefined;
}

/** Pages are drawn at least at twice their CSS size, so text stays sharp on ordinary screens. */
export function boostDevicePixelRatio(win = globalThis.window) {
  if (!win) return () => {};
  const own = Object.getOwnPropertyDescriptor(win, 'devicePixelRatio');
  if (own?.get?.__boost) return () => {};
  const inherited = findDescriptor(win, 'devicePixelRatio');
  const real = () => (inherited?.get ? inherited.get.call(win) : inherited?.value);
  const get = () => {
    const v = real();
    return Number.isFinite(v) && v > 2 ? v : 2;
  };
  get.__boost = true;
  Object.defineProperty(win, 'devicePixelRatio', { get, configurable: true });
  return () => {
    if (Object.getOwnPropertyDescriptor(win, 'devicePixelRatio')?.get !== get) return;
    if (own) Object.defineProperty(win, 'devicePixelRatio', own);
    else delete win.devicePixelRatio;
  };
}
