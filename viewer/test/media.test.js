import { describe, it, expect, beforeEach, vi } from 'vitest';
import {
  formatDuration, trackLabel, parseAudioPlace, audioPlaceText, parseImageIndex,
} from '../src/media/places.js';
import { createAudioViewer } from '../src/media/audio-viewer.js';
import { createDivinaViewer } from '../src/media/divina-viewer.js';

describe('durations and labels', () => {
  it.each([
    [3725, '62:05'], [0, '0:00'], [59.9, '0:59'], [61, '1:01'], [-4, '0:00'],
  ])('%s s → %s', (s, text) => expect(formatDuration(s)).toBe(text));

  it.each([
    [{ href: 'a.mp3', title: '1장', duration: 95 }, '1장 (1:35)'],
    [{ href: 'a.mp3', title: '1장' }, '1장'],
    [{ href: 'audio/b.mp3', duration: 0 }, 'audio/b.mp3 (0:00)'],
    [{ href: 'c.mp3', title: '', duration: 'PT5S' }, 'c.mp3'],
  ])('%j → %s', (item, label) => expect(trackLabel(item)).toBe(label));
});

describe('stored places', () => {
  it.each([
    [null, { i: 0, t: 0 }],
    ['{oops', { i: 0, t: 0 }],
    ['{"i":3,"t":95.5}', { i: 3, t: 95.5 }],
    ['{"i":-1,"t":"x"}', { i: 0, t: 0 }],
    ['{"i":1.5,"t":-3}', { i: 0, t: 0 }],
  ])('audiobook place %s → %j', (text, place) => expect(parseAudioPlace(text)).toEqual(place));

  it('writes the audiobook place as {i, t}', () => expect(audioPlaceText(2, 95)).toBe('{"i":2,"t":95}'));

  it.each([
    [null, 0], ['', 0], ['abc', 0], ['0', 0], ['2', 2], ['-3', 0],
  ])('image index %j → %i', (text, k) => expect(parseImageIndex(text)).toBe(k));
});

const BASE = 'http://epub.localhost/tok/manifest.json';

function audioBook() {
  return {
    metadata: { identifier: 'ab' },
    readingOrder: [
      { href: 't1.mp3', type: 'audio/mpeg', title: 'One', duration: 60 },
      { href: 't2.mp3', type: 'audio/mpeg', title: 'Two' },
      { href: 'sub/t3.mp3', type: 'audio/mpeg', duration: 3725 },
    ],
  };
}

function imageBook(n = 3) {
  return { readingOrder: Array.from({ length: n }, (_, i) => ({ href: `p${i + 1}.png`, type: 'image/png' })) };
}

function zoomMarkup() {
  document.body.innerHTML = `<div id="reader-container"></div><div id="status"></div>
    <button id="zoom-dec-btn"></button><input id="zoom-input"><button id="zoom-inc-btn"></button>
    <button id="zoom-width-btn"></button><div id="pdf-annot-tools"></div>`;
  return document.getElementById('reader-container');
}

describe('audio viewer', () => {
  let container;
  let pages;
  let played;
  beforeEach(() => {
    localStorage.clear();
    container = zoomMarkup();
    pages = [];
    played = 0;
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function play() { played++; return Promise.resolve(); });
  });

  const make = () => createAudioViewer({ container, baseUrl: BASE, manifest: audioBook(), bookId: 'ab', setPage: (p, t) => pages.push([p, t]) });
  const audio = () => container.querySelector('audio');
  const active = () => [...container.querySelectorAll('.track-list li')].findIndex((li) => li.classList.contains('active'));

  it('lists the tracks and makes the stored track ready at its time without playing', () => {
    localStorage.setItem('audiobook:ab', '{"i":2,"t":95}');
    make();
    expect([...container.querySelectorAll('.track-list li')].map((li) => li.textContent)).toEqual(['One (1:00)', 'Two', 'sub/t3.mp3 (62:05)']);
    expect(audio().src).toBe('http://epub.localhost/tok/sub/t3.mp3');
    expect(active()).toBe(2);
    expect(container.querySelector('.now-playing').textContent).toBe('sub/t3.mp3');
    expect(pages.at(-1)).toEqual([3, 3]);
    expect(played).toBe(0);
    expect(JSON.parse(localStorage.getItem('audiobook:ab'))).toEqual({ i: 2, t: 95 });
  });

  it.each([
    ['next on the last track restarts it', 2, 'next', [], 2],
    ['prev on the first track restarts it', 0, 'prev', [], 0],
    ['goto past the end plays the last', 0, 'goto', [9], 2],
    ['goto 0 plays the first', 2, 'goto', [0], 0],
    ['first', 2, 'first', [], 0],
    ['last', 0, 'last', [], 2],
  ])('%s', (_, from, hook, args, to) => {
    localStorage.setItem('audiobook:ab', JSON.stringify({ i: from, t: 30 }));
    const v = make();
    v.hooks[hook](...args);
    expect(active()).toBe(to);
    expect(played).toBe(1);
    expect(JSON.parse(localStorage.getItem('audiobook:ab'))).toEqual({ i: to, t: 0 });
  });

  it('goes on with the next track when one fails to load, and says so', () => {
    make().hooks.first();
    audio().dispatchEvent(new Event('error'));
    expect(active()).toBe(1);
    expect(played).toBe(2);
    expect(document.getElementById('status').textContent).toContain('다음 트랙으로 넘어갑니다');
    audio().dispatchEvent(new Event('ended'));
    expect(active()).toBe(2);
  });

  it('cleanup stops and removes the viewer', () => {
    const v = make();
    v.cleanup();
    expect(container.children).toHaveLength(0);
  });
});

describe('image-sequence viewer', () => {
  let container;
  beforeEach(() => {
    localStorage.clear();
    container = zoomMarkup();
  });

  function make(rtl = false, n = 3) {
    const v = createDivinaViewer({ container, baseUrl: BASE, manifest: imageBook(n), bookId: 'dv', rtl: () => rtl, setPage: () => {} });
    const wrap = container.querySelector('.divina-viewer');
    wrap.getBoundingClientRect = () => ({ left: 0, top: 0, width: 800, height: 600, right: 800, bottom: 600 });
    return { v, wrap, shown: () => container.querySelector('img').getAttribute('src') };
  }

  it.each([
    [undefined, 'p1.png'], ['0', 'p1.png'], ['x', 'p1.png'], ['1', 'p2.png'], ['7', 'p3.png'],
  ])('stored index %j shows %s', (stored, file) => {
    if (stored !== undefined) localStorage.setItem('divina:dv', stored);
    expect(make().shown()).toBe(`http://epub.localhost/tok/${file}`);
  });

  it('refuses to turn past either end and clamps jumps', () => {
    const { v, shown } = make();
    expect(v.hooks.prev()).toBe(false);
    expect(v.hooks.next()).toBe(true);
    v.hooks.last();
    expect(v.hooks.next()).toBe(false);
    expect(localStorage.getItem('divina:dv')).toBe('2');
    v.hooks.goto(0);
    expect(shown()).toMatch(/p1\.png$/);
    v.hooks.goto(99);
    expect(shown()).toMatch(/p3\.png$/);
  });

  it.each([
    ['left quarter, left to right', false, 100, 'p1.png'],
    ['right quarter, left to right', false, 700, 'p3.png'],
    ['left quarter, right to left', true, 100, 'p3.png'],
    ['middle band', false, 400, 'p2.png'],
  ])('a tap in the %s', (_, rtl, x, file) => {
    localStorage.setItem('divina:dv', '1');
    const { wrap, shown } = make(rtl);
    wrap.dispatchEvent(new MouseEvent('click', { clientX: x, clientY: 300, bubbles: true }));
    expect(shown()).toBe(`http://epub.localhost/tok/${file}`);
  });

  it.each([
    ['at the page fit turns', 'page', 'p3.png'],
    ['zoomed to 200% does not turn', '2', 'p2.png'],
  ])('a leftward swipe %s', (_, zoom, file) => {
    localStorage.setItem('divina:dv', '1');
    localStorage.setItem('zoom:dv', zoom);
    const { wrap, shown } = make();
    const img = container.querySelector('img');
    Object.defineProperties(img, { naturalWidth: { value: 600 }, naturalHeight: { value: 800 } });
    Object.defineProperties(wrap, { clientWidth: { value: 800 }, clientHeight: { value: 600 } });
    img.dispatchEvent(new Event('load'));
    const touch = (type, x, at) => {
      const ev = new Event(type);
      Object.defineProperties(ev, { changedTouches: { value: [{ clientX: x, clientY: 300 }] }, touches: { value: [] }, timeStamp: { value: at } });
      wrap.dispatchEvent(ev);
    };
    touch('touchstart', 500, 1000);
    touch('touchend', 380, 1200);
    expect(shown()).toBe(`http://epub.localhost/tok/${file}`);
  });

  it('cleanup removes the viewer and its zoom controls', () => {
    const { v } = make();
    v.cleanup();
    expect(container.children).toHaveLength(0);
    document.getElementById('zoom-width-btn').click();
    expect(localStorage.getItem('zoom:dv')).toBeNull();
  });
});
