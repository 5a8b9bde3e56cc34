import { describe, it, expect } from 'vitest';
import { sideOf } from '../src/core/visible-text.js';

const box = (left, top, width = 10, height = 10) => ({ left, top, right: left + width, bottom: top + height });
const view = { width: 100, height: 200 };

describe('where a text box lies against the view', () => {
  it.each([
    // columns running left to right: what lies left of the view is read
    ['sideways', false, box(-20, 0), -1], ['sideways', false, box(-5, 0), 0], ['sideways', false, box(50, 0), 0], ['sideways', false, box(100, 0), 1],
    // right to left (and vertical-rl): what lies right of the view is read
    ['sideways', true, box(100, 0), -1], ['sideways', true, box(95, 0), 0], ['sideways', true, box(-20, 0), 1],
    // documents scrolling down
    ['down', false, box(0, -10), -1], ['down', false, box(0, -5), 0], ['down', false, box(0, 200), 1],
  ])('%s (backward %s) %o → %i', (axis, backward, r, want) => {
    expect(sideOf(r, { ...view, axis, backward })).toBe(want);
  });
});
