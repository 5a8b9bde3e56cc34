import { describe, it, expect } from 'vitest';
import { whiteBorders } from '../src/core/image-pages.js';
import { isMac } from '../src/features/panels/index.js';

/** A w×h picture, white except for a dark box from (x0, y0) to (x1, y1) inclusive. */
function picture(w, h, [x0, y0, x1, y1]) {
  const data = new Uint8ClampedArray(w * h * 4).fill(255);
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) data.set([20, 20, 20, 255], (y * w + x) * 4);
  }
  return data;
}

describe('white borders of image pages', () => {
  it.each([
    ['a box with margins on every side', [10, 20, 149, 179], { top: 20, bottom: 20, left: 10, right: 10 }],
    ['no margin at all', [0, 0, 159, 199], null],
    ['a dark area under 10 % of the height', [0, 50, 159, 60], null],
    ['only a top margin', [0, 30, 159, 199], { top: 30, bottom: 0, left: 0, right: 0 }],
  ])('%s', (_name, box, skipped) => {
    expect(whiteBorders(picture(160, 200, box), 160, 200)).toEqual(skipped);
  });

  it('ignores a few dark pixels in an otherwise blank row', () => {
    const data = picture(160, 200, [0, 40, 159, 199]);
    data.set([0, 0, 0, 255], (10 * 160 + 5) * 4);
    expect(whiteBorders(data, 160, 200)).toEqual({ top: 40, bottom: 0, left: 0, right: 0 });
  });
});

describe('isMac', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', true],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', false],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', false],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false],
  ])('%s', (ua, mac) => expect(isMac(ua)).toBe(mac));
});
