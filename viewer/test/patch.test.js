import { describe, it, expect, vi } from 'vitest';
import { Manifest, Publication, MediaType, Link } from '@readium/shared';
import {
  FXLSpreader, FrameManager, FramePoolManager, FXLFrameManager, FXLFramePoolManager,
} from '@readium/navigator';
import {
  checkNavigatorPatches, setSpreadShiftOverride, tolerantHtml, EMPTY_XHTML, TOOLKIT_MEMBERS,
} from '../src/core/toolkit/index.js';
import {
  method, getter, field, label, prototypeProblems, instanceProblems,
} from '../src/core/toolkit/members.js';
import { tolerantFetcher } from '../src/core/toolkit/tolerant-html.js';
import { on, beginBook } from '../src/core/events.js';

function fxlPublication(pages, readingProgression = 'ltr') {
  const manifest = Manifest.deserialize({
    metadata: { title: 'F', conformsTo: 'https://readium.org/webpub-manifest/profiles/epub', layout: 'fixed', readingProgression },
    links: [],
    readingOrder: Array.from({ length: pages }, (_, i) => ({ href: `p${i + 1}.xhtml`, type: 'application/xhtml+xml' })),
  });
  return new Publication({ manifest });
}

const spreadsOf = (spreader) => spreader.spreads.map((s) => s.map((l) => l.href));

describe('navigator patches', () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});

  it('installs and checks the patched methods', () => {
    expect(() => checkNavigatorPatches()).not.toThrow();
  });

  it.each([
    [undefined, [['p1.xhtml'], ['p2.xhtml', 'p3.xhtml'], ['p4.xhtml']]],
    [true, [['p1.xhtml'], ['p2.xhtml', 'p3.xhtml'], ['p4.xhtml']]],
    [false, [['p1.xhtml', 'p2.xhtml'], ['p3.xhtml', 'p4.xhtml']]],
  ])('spread shift override %s', (shift, spreads) => {
    checkNavigatorPatches();
    setSpreadShiftOverride(shift);
    const pub = fxlPublication(4);
    const spreader = new FXLSpreader(pub);
    expect(spreadsOf(spreader)).toEqual(spreads);
    if (shift === false) {
      expect(pub.readingOrder.items.map((l) => l.properties?.page)).toEqual(['left', 'right', 'left', 'right']);
      expect(pub.readingOrder.items.map((l) => l.properties?.otherProperties.number)).toEqual([1, 2, 3, 4]);
    }
    setSpreadShiftOverride(undefined);
  });

  it('sides follow a right-to-left book without the shift', () => {
    checkNavigatorPatches();
    setSpreadShiftOverride(false);
    const pub = fxlPublication(2, 'rtl');
    new FXLSpreader(pub);
    expect(pub.readingOrder.items.map((l) => l.properties?.page)).toEqual(['right', 'left']);
    setSpreadShiftOverride(undefined);
  });
});

describe('frame teardown', () => {
  // The frame as the pool sees it: it answers "unfocus" once and, once halted, answers nothing.
  function frameThatStopsListening() {
    const frame = Object.create(FrameManager.prototype);
    let halted = false;
    frame.destroyed = false;
    frame.frame = { style: { setProperty() {} }, parentElement: {} };
    frame.comms = {
      ready: true,
      send(message, data, answer) { if (!halted) queueMicrotask(() => { if (!halted) answer?.(true); }); },
      halt() { halted = true; },
    };
    return frame;
  }

  it('a frame hidden twice at once (destroyed as out of range and hidden as the shown one) ends both', async () => {
    checkNavigatorPatches();
    const frame = frameThatStopsListening();
    const both = Promise.all([frame.hide(), frame.hide()]).then(() => 'ended');
    const late = new Promise((resolve) => { setTimeout(() => resolve('waiting'), 500); });
    expect(await Promise.race([both, late])).toBe('ended');
    expect(frame.frame.style.visibility).toBe('hidden');
  });

  it.each([
    ['FrameManager', 'load'], ['FrameManager', 'show'], ['FXLFrameManager', 'load'], ['FXLFrameManager', 'unload'],
    ['FXLFrameManager', 'show'],
  ])('%s.%s leaves a frame alone once it has left the page', async (managerName, name) => {
    const Manager = { FrameManager, FXLFrameManager }[managerName];
    checkNavigatorPatches();
    const frame = Object.create(Manager.prototype);
    // A frame in a container taken out of the page has no window.
    Object.assign(frame, { destroyed: false, frame: { contentWindow: null, parentElement: {} }, source: 'blob:x' });
    Object.defineProperty(frame, 'loaded', { value: true });
    await expect(frame[name](0, 'blob:x')).resolves.toBeUndefined();
  });

  it('a destroyed fixed-layout pool lists no chapter documents, keeps none made later, and sets no timers', async () => {
    checkNavigatorPatches();
    const pool = Object.create(FXLFramePoolManager.prototype);
    Object.assign(pool, {
      pool: new Map(), blobs: new Map([['a.xhtml', 'blob:a']]), inprogress: new Map(), delayedShow: new Map(),
      delayedTimeout: new Map(), injector: null, container: document.createElement('div'),
    });
    const revoked = [];
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => { revoked.push(url); });
    try {
      await pool.destroy();
      // What an update still running would do once its frames are gone.
      pool.blobs.set('b.xhtml', 'blob:b');
      pool.delayedTimeout.set('b.xhtml', setTimeout(() => { throw new Error('a timer of a destroyed pool ran'); }, 0));
      pool.delayedShow.set('b.xhtml', Promise.resolve());
      expect([pool.blobs.size, pool.delayedTimeout.size, pool.delayedShow.size]).toEqual([0, 0, 0]);
      expect(revoked).toEqual(['blob:a', 'blob:b']);
      expect(await pool.update({}, { href: 'a.xhtml' }, [])).toBeUndefined();
      await new Promise((resolve) => { setTimeout(resolve, 20); });
    } finally {
      revoke.mockRestore();
    }
  });
});

describe('fixed-layout frame size', () => {
  // A frame of the pool whose document is `doc`, laid out by the pool after a resize.
  function fixedFrame(doc) {
    const frame = Object.create(FXLFrameManager.prototype);
    const style = { setProperty() {}, removeProperty() {} };
    frame.frame = {
      style, contentWindow: { location: { href: 'blob:http://app.localhost/page' }, document: doc },
      getBoundingClientRect: () => ({ width: 400, height: 600 }), classList: { add() {}, remove() {} },
    };
    frame.wrapper = { clientWidth: 800, clientHeight: 600 };
    return frame;
  }
  const noViewport = { querySelector: () => null };

  it('leaves a frame whose next document has no body yet, and lays one with a body out', () => {
    checkNavigatorPatches();
    const coming = fixedFrame({ head: noViewport, body: null });
    expect(() => coming.update(0)).not.toThrow();
    expect(coming.frame.style.width).toBeUndefined();
    const shown = fixedFrame({ head: noViewport, body: { scrollWidth: 400, scrollHeight: 600 } });
    shown.update(0);
    expect([shown.frame.style.width, shown.frame.style.height]).toEqual(['400px', '600px']);
  });
});

describe('tolerant HTML', () => {
  const parser = {
    parseFromString: (text, type) => new DOMParser().parseFromString(text, type),
  };

  it.each([['', EMPTY_XHTML], ['  \n\t', EMPTY_XHTML]])('empty text %j becomes an empty document', (text, out) => {
    expect(tolerantHtml(text, 'application/xhtml+xml', 'a.xhtml')).toBe(out);
  });

  it('passes well-formed XHTML and any HTML through unchanged', () => {
    const good = '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><p>x</p></body></html>';
    expect(tolerantHtml(good, 'application/xhtml+xml', 'a.xhtml', parser)).toBe(good);
    expect(tolerantHtml('<p>unclosed', 'text/html', 'a.html', parser)).toBe('<p>unclosed');
  });

  it('reads malformed XHTML again as HTML with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fakeParser = {
      parseFromString(text, type) {
        if (type === 'application/xhtml+xml') {
          return { getElementsByTagName: (s) => (s === 'parsererror' ? [{}] : []) };
        }
        return new DOMParser().parseFromString(text, 'text/html');
      },
    };
    const serializer = { serializeToString: (doc) => `<html>${doc.body.innerHTML}</html>` };
    const out = tolerantHtml('<html><body><p>a<b>b</body></html>', 'application/xhtml+xml', 'OPS/c1.xhtml', fakeParser, serializer);
    expect(warn).toHaveBeenCalledWith('잘못 짜인 XHTML 이라 HTML 파서로 다시 읽는다: OPS/c1.xhtml');
    expect(out).toContain('<p>a<b>b</b></p>');
    warn.mockRestore();
  });
});

describe('a chapter that cannot be read', () => {
  const link = Link.deserialize({ href: 'OPS/c4.xhtml', type: 'application/xhtml+xml' });

  it.each([
    ['of a book the program serves', 'http://epub.localhost/tok/', '이 책의 내용을 읽지 못했습니다'],
    ['of a remote book', 'https://books.example/b/', '서버에서 책을 받지 못했습니다'],
  ])('%s becomes a page that says so, announced once; one of a book replaced meanwhile does not', async (_, base, words) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const heard = [];
    const off = on('chapter-unreadable', (detail) => heard.push(detail));
    let answer;
    vi.stubGlobal('fetch', vi.fn(() => new Promise((resolve) => { answer = resolve; })));
    try {
      beginBook();
      const reading = tolerantFetcher(base).get(link).readAsString();
      answer(new Response('CRC-32 mismatch', { status: 404 }));
      const page = await reading;
      expect(page).toContain(words);
      expect(heard).toEqual([{ href: 'OPS/c4.xhtml', text: expect.stringContaining(words) }]);

      // The next book has come before the answer: the old book's read fails quietly.
      const stale = tolerantFetcher(base).get(link).readAsString();
      beginBook();
      answer(new Response('no book open', { status: 404 }));
      await expect(stale).rejects.toThrow('HTTP 404');
      expect(heard).toHaveLength(1);
    } finally {
      off();
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });
});

describe('toolkit member checks', () => {
  class Owner {
    constructor() { this.pool = new Map(); this.late = undefined; }
    load() {}
    get settings() { return {}; }
  }
  const owner = new Owner();

  it.each([
    ['a method', method('Owner', 'load', Owner), true],
    ['a getter', getter('Owner', 'settings', Owner), true],
    ['a field', field('Owner', 'pool', Owner), true],
    ['a field that holds undefined', field('Owner', 'late', Owner), true],
    ['a renamed method', method('Owner', 'loadAll', Owner), false],
    ['a getter declared as a method', method('Owner', 'settings', Owner), false],
    ['a method declared as a field', field('Owner', 'load', Owner), false],
    ['a field that is no longer set', field('Owner', 'frames', Owner), false],
  ])('%s', (_name, m, present) => {
    expect(instanceProblems([m], new Map([['Owner', [owner]]])).missing).toEqual(present ? [] : [label(m)]);
  });

  it('checks methods and getters of exported classes at start-up, fields only on instances', () => {
    const members = [method('Owner', 'load', Owner), method('Owner', 'gone', Owner), getter('Owner', 'settings', Owner),
      field('Owner', 'frames', Owner), method('Snapper', 'shake'), method('Renamed', 'load', undefined)];
    expect(prototypeProblems(members)).toEqual(['Owner.gone (method)', 'Renamed.load (method)']);
  });

  it('one instance with a member is enough, an owner without instances is reported unseen, late fields when asked', () => {
    const members = [field('Frame', 'loader'), field('Pool', 'resizeTimeout', null, { late: true }), method('Snapper', 'shake')];
    const frames = [{}, { loader: {} }];
    const found = new Map([['Frame', frames], ['Pool', [{}]]]);
    expect(instanceProblems(members, found)).toEqual({
      missing: ['Pool.resizeTimeout (field)'], unseen: ['Snapper'], checked: { Frame: 1, Pool: 1 },
    });
    expect(instanceProblems(members, found, { late: false }).missing).toEqual([]);
  });

  it('every member the reader declares is found on the toolkit classes it names', () => {
    expect(prototypeProblems(TOOLKIT_MEMBERS)).toEqual([]);
    expect(TOOLKIT_MEMBERS.length).toBeGreaterThan(50);
  });
});

describe('frame pool moves', () => {
  // A seeded list of chapters of 1 to 8 positions each.
  const randomOf = (seed) => () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  function positionsOf(random) {
    const positions = [];
    const chapters = 3 + Math.floor(random() * 40);
    for (let c = 0; c < chapters; c++) {
      const n = 1 + Math.floor(random() * 8);
      for (let k = 0; k < n; k++) positions.push({ href: `c${c}.xhtml`, locations: { position: positions.length + 1, progression: k / n } });
    }
    return positions;
  }

  // What the published pool does on a move to index r: drops the held chapters of positions more than 5
  // away that are not to be loaded (in the order they first come), then loads those of positions less
  // than 3 away (in order), then shows the current one.
  function expectedEvents(positions, r, held) {
    const drop = [];
    const load = [];
    positions.forEach((p, j) => {
      if ((j > r + 5 || j < r - 5) && !drop.includes(p.href)) drop.push(p.href);
      if (j < r + 3 && j > r - 3 && !load.includes(p.href)) load.push(p.href);
    });
    const current = positions[r].href;
    return [
      ...drop.filter((h) => !load.includes(h) && held.includes(h)).map((h) => `destroy ${h}`),
      ...load.filter((h) => held.includes(h)).map((h) => `load ${h}`),
      ...(held.includes(current) ? [`load ${current}`, `show ${current}`] : []),
    ];
  }

  async function move(positions, r, held) {
    const events = [];
    const pool = new FramePoolManager(document.createElement('div'), positions, {}, null, {}, []);
    for (const href of held) {
      pool.pool.set(href, {
        source: `blob:${href}`,
        destroy: async () => { events.push(`destroy ${href}`); },
        load: async () => { events.push(`load ${href}`); },
        show: async () => { events.push(`show ${href}`); },
        hide: async () => {},
      });
      pool.blobs.set(href, `blob:${href}`);
    }
    const pub = { baseURL: 'http://b/', readingOrder: { findWithHref: () => undefined } };
    await pool.update(pub, positions[r], [], false);
    expect(pool.positions).toBe(positions);
    return events;
  }

  it('drops and loads the same frames in the same order as the published pool', async () => {
    checkNavigatorPatches();
    const random = randomOf(7);
    for (let i = 0; i < 300; i++) {
      const positions = positionsOf(random);
      const r = Math.floor(random() * positions.length);
      const hrefs = [...new Set(positions.map((p) => p.href))];
      const held = hrefs.filter(() => random() < 0.3);
      expect(await move(positions, r, held), `${positions.length} positions, at ${r}, holding ${held}`).toEqual(expectedEvents(positions, r, held));
    }
  });

  it('reads a list of its own size, not the book\'s, on a move in a book of 60,000 chapters', async () => {
    checkNavigatorPatches();
    const positions = Array.from({ length: 60000 }, (_, i) => ({ href: `c${i}.xhtml`, locations: { position: i + 1, progression: 0 } }));
    const held = ['c0.xhtml', 'c29999.xhtml', 'c30001.xhtml', 'c59999.xhtml'];
    let read = 0;
    const counting = new Proxy(positions, { get: (t, k) => { if (k === 'forEach') read++; return Reflect.get(t, k); } });
    const events = await move(counting, 30000, held);
    expect(events).toEqual(['destroy c0.xhtml', 'destroy c59999.xhtml', 'load c29999.xhtml', 'load c30001.xhtml']);
    // The pool never went through the book's whole list.
    expect(read).toBe(0);
  });
});

describe('frame pool moves while a chapter loads', () => {
  it('waits for the load of the same chapter, then reads the cut list', async () => {
    checkNavigatorPatches();
    const positions = Array.from({ length: 30 }, (_, i) => ({ href: `c${i}.xhtml`, locations: { position: i + 1, progression: 0 } }));
    const pool = new FramePoolManager(document.createElement('div'), positions, {}, null, {}, []);
    const events = [];
    pool.pool.set('c0.xhtml', { source: 'blob:c0', destroy: async () => { events.push('destroy c0.xhtml'); }, load: async () => {}, show: async () => {}, hide: async () => {} });
    pool.blobs.set('c0.xhtml', 'blob:c0');
    let finish;
    pool.inprogress.set('c20.xhtml', new Promise((r) => { finish = r; }));
    const pub = { baseURL: 'http://b/', readingOrder: { findWithHref: () => undefined } };
    let read = 0;
    pool.positions = new Proxy(positions, { get: (t, k) => { if (k === 'forEach') read++; return Reflect.get(t, k); } });
    const moved = pool.update(pub, positions[20], [], false);
    expect(events).toEqual([]);
    pool.inprogress.delete('c20.xhtml');
    finish();
    await moved;
    expect(events).toEqual(['destroy c0.xhtml']);
    expect(read).toBe(0);
  });
});

describe('named media types', () => {
  it('are parsed once and answer as freshly parsed ones do', () => {
    checkNavigatorPatches();
    expect(MediaType.XHTML).toBe(MediaType.XHTML);
    expect(MediaType.XHTML.string).toBe('application/xhtml+xml');
    const link = MediaType.parse({ mediaType: 'application/xhtml+xml' });
    expect(link.isHTML).toBe(true);
    expect(MediaType.parse({ mediaType: 'image/png' }).isHTML).toBe(false);
    expect(link.equals(MediaType.XHTML)).toBe(true);
  });

  it('keep a link\'s type while its type text stays the same', () => {
    checkNavigatorPatches();
    const link = Link.deserialize({ href: 'a.xhtml', type: 'application/xhtml+xml' });
    expect(link.mediaType).toBe(link.mediaType);
    expect(link.mediaType.isHTML).toBe(true);
    link.type = 'image/png';
    expect(link.mediaType.string).toBe('image/png');
    expect(Link.deserialize({ href: 'b' }).mediaType.string).toBe(MediaType.BINARY.string);
  });

  it('are shared by the links of one type text, and a bad type text still fails', () => {
    checkNavigatorPatches();
    const links = ['a', 'b', 'c'].map((href) => Link.deserialize({ href, type: 'application/xhtml+xml' }));
    expect(new Set(links.map((l) => l.mediaType)).size).toBe(1);
    expect(links.map((l) => l.mediaType.isHTML)).toEqual([true, true, true]);
    expect(Link.deserialize({ href: 'd', type: 'text/html; charset=utf-8' }).mediaType.isHTML).toBe(true);
    expect(Link.deserialize({ href: 'e', type: 'image/jpeg' }).mediaType.isHTML).toBe(false);
    const bad = Link.deserialize({ href: 'f', type: 'nonsense' });
    expect(() => bad.mediaType).toThrow();
    expect(() => bad.mediaType).toThrow();
  });
});
