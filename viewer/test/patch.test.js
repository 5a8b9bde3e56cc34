import { describe, it, expect, vi } from 'vitest';
import { Manifest, Publication } from '@readium/shared';
import { FXLSpreader, FrameManager } from '@readium/navigator';
import {
  checkNavigatorPatches, setSpreadShiftOverride, tolerantHtml, EMPTY_XHTML, TOOLKIT_MEMBERS,
} from '../src/core/toolkit/index.js';
import {
  method, getter, field, label, prototypeProblems, instanceProblems,
} from '../src/core/toolkit/members.js';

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
