// Image stamps: a picked photo is scaled down before it becomes an editor, since the stored record
// carries the picture and the program refuses annotation documents past its size limit.

export const STAMP_MAX_SIDE = 1024;

/** The size an image of w × h is drawn at: at most `max` on its longer side, never enlarged. */
export function stampSize(w, h, max = STAMP_MAX_SIDE) {
  if (!(w > 0) || !(h > 0)) return null;
  const k = Math.min(1, max / Math.max(w, h));
  return { width: Math.max(1, Math.round(w * k)), height: Math.max(1, Math.round(h * k)) };
}

/** The picked image's data URL, scaled down when it is larger than the stamp limit (SVG is left alone). */
export async function downscaleImage(dataUrl, max = STAMP_MAX_SIDE) {
  if (/^data:image\/svg\+xml/i.test(dataUrl)) return dataUrl;
  const bitmap = await createImageBitmap(await (await fetch(dataUrl)).blob());
  try {
    const size = stampSize(bitmap.width, bitmap.height, max);
    if (!size || (size.width === bitmap.width && size.height === bitmap.height)) return dataUrl;
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/png');
  } finally {
    bitmap.close?.();
  }
}
