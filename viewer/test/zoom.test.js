import { describe, it, expect, beforeEach } from 'vitest';
import { createZoom } from '../src/media/zoom.js';

function setup(stored) {
  document.body.innerHTML = `
    <button id="zoom-dec-btn"></button><input id="zoom-input" value="100">
    <button id="zoom-inc-btn"></button><button id="zoom-width-btn" aria-pressed="false"></button>
    <div id="wrap"></div>`;
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('zoom:b', stored);
  const wrap = document.getElementById('wrap');
  Object.defineProperty(wrap, 'clientWidth', { value: 1000 });
  Object.defineProperty(wrap, 'clientHeight', { value: 500 });
  wrap.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500 });
  const applied = [];
  const zoom = createZoom({ wrap, bookId: 'b', content: () => ({ w: 100, h: 100 }), apply: (s) => { applied.push(s); } });
  return { wrap, zoom, applied, input: document.getElementById('zoom-input') };
}

const click = (el, x = 500, y = 250) => el.dispatchEvent(new MouseEvent('click', { clientX: x, clientY: y, bubbles: true }));

describe('zoom controller', () => {
  beforeEach(() => localStorage.clear());

  it('double tap in the middle zooms to 200% and back to the page fit', async () => {
    const { wrap, zoom } = setup();
    click(wrap); click(wrap);
    await Promise.resolve();
    expect(localStorage.getItem('zoom:b')).toBe('2');
    expect(zoom.current()).toBe(2);
    click(wrap); click(wrap);
    expect(localStorage.getItem('zoom:b')).toBe('page');
    click(wrap, 100); click(wrap, 100);
    expect(localStorage.getItem('zoom:b')).toBe('page');
  });

  it('clamps typed values and restores the percentage for letters', () => {
    const { input, zoom } = setup();
    input.value = '1000';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(zoom.current()).toBe(4);
    expect(document.getElementById('zoom-inc-btn').disabled).toBe(true);
    input.value = 'abc';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(input.value).toBe('400');
  });

  it('fits the width and toggles back, reading an unusable stored value as page', () => {
    const { zoom } = setup('9');
    expect(zoom.current()).toBe(1);
    document.getElementById('zoom-width-btn').click();
    expect(zoom.current()).toBe(2);
    expect(document.getElementById('zoom-width-btn').getAttribute('aria-pressed')).toBe('true');
    expect(zoom.blocksSwipe()).toBe(true);
    document.getElementById('zoom-width-btn').click();
    expect(localStorage.getItem('zoom:b')).toBe('page');
    zoom.cleanup();
    document.getElementById('zoom-width-btn').click();
    expect(localStorage.getItem('zoom:b')).toBe('page');
  });
});
