import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { createOpenProgress } from '../src/app/progress.js';

describe('open progress bar', () => {
  let bar;
  let fill;
  let p;
  beforeEach(() => {
    vi.useFakeTimers();
    bar = document.createElement('div');
    bar.hidden = true;
    fill = document.createElement('div');
    p = createOpenProgress(() => bar, () => fill);
  });
  afterEach(() => vi.useRealTimers());

  it('never moves the open pass back', () => {
    p.step(3);
    p.step(1);
    expect(fill.style.width).toBe('60%');
    expect(bar.getAttribute('aria-valuenow')).toBe('60');
  });

  it('slides while the download size is unknown', () => {
    p.download(10, 0);
    expect(bar.hidden).toBe(false);
    expect(bar.classList.contains('indeterminate')).toBe(true);
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    p.download(50, 100);
    expect(fill.style.width).toBe('50%');
    p.download(500, 100);
    expect(fill.style.width).toBe('100%');
  });

  it('goes from the downloaded bar to the open pass after 200 ms and jumps back without animation', () => {
    p.downloaded();
    expect(p.downloading()).toBe(true);
    vi.advanceTimersByTime(200);
    expect(p.state).toEqual({ pass: 'open', fraction: 0 });
    expect(bar.classList.contains('no-anim')).toBe(true);
  });

  it('ends drawn full, then hidden 250 ms later; a failure hides at once', () => {
    p.step(2);
    p.end(true);
    expect(fill.style.width).toBe('100%');
    expect(bar.hidden).toBe(false);
    vi.advanceTimersByTime(250);
    expect(bar.hidden).toBe(true);
    p.step(1);
    p.end(false);
    expect(bar.hidden).toBe(true);
  });

  it('a new step cancels the pending hide of an earlier end', () => {
    p.step(4);
    p.end(true);
    p.step(1);
    vi.advanceTimersByTime(300);
    expect(bar.hidden).toBe(false);
    expect(parseInt(fill.style.width, 10)).toBeGreaterThanOrEqual(20);
  });

  it('creeps on from the first 100 ms of a long step, never reaching the next step, and stops at the end', () => {
    p.step(0);
    expect(fill.style.width).toBe('0%');
    const widths = [];
    for (let i = 0; i < 30; i++) {
      vi.advanceTimersByTime(100);
      widths.push(parseFloat(fill.style.width));
    }
    expect(widths[0]).toBeGreaterThan(0);
    expect(widths.every((w, i) => i === 0 || w >= widths[i - 1])).toBe(true);
    expect(widths.at(-1)).toBeGreaterThan(widths[9]);
    expect(widths.at(-1)).toBeLessThan(20);
    p.step(1);
    expect(fill.style.width).toBe('20%');
    p.end(false);
    vi.advanceTimersByTime(1000);
    expect(bar.hidden).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});
