import { describe, it, expect, vi } from 'vitest';
import {
  cleanEditorData, groupByPage, serializeEditor, collectDocument, reviveRecord, rgbOf,
} from '../src/pdf/annotations/records.js';
import { typedText } from '../src/pdf/annotations/typing.js';
import { keepAt, keepOutOfHistory } from '../src/pdf/annotations/restore.js';
import { createAnnotationStore, parseStored, saveFailureText } from '../src/pdf/annotations/store.js';

const ink = (page, n = 1) => ({ annotationType: 15, pageIndex: page, n });

describe('records', () => {
  it('drops the per-session keys and writes typed arrays as plain arrays at any depth', () => {
    const rec = cleanEditorData({
      annotationType: 15, pageIndex: 2, id: 'pdfjs_internal_editor_3', structTreeParentId: null, isClone: true, isCopy: true,
      popupRef: '', paths: { lines: [new Float32Array([NaN, 1.5])], points: [new Float64Array([2])] }, rect: new Float32Array([1, 2]),
    });
    expect(rec).toEqual({ annotationType: 15, pageIndex: 2, paths: { lines: [[NaN, 1.5]], points: [[2]] }, rect: [1, 2] });
    expect(reviveRecord(JSON.parse(JSON.stringify(rec))).paths.lines[0][0]).toBeNaN();
  });

  it('groups by page in order of first appearance, leaving out records without a valid page', () => {
    const map = groupByPage([ink(3), ink(1), ink(3, 2), { pageIndex: -1 }, { pageIndex: 1.5 }, { pageIndex: '2' }, {}]);
    expect([...map.keys()]).toEqual([3, 1, 2]);
    expect(map.get(3)).toEqual([ink(3), ink(3, 2)]);
  });

  it.each([
    ['a new drawing in the copy form', { mode: 15, serialize: (copy) => (copy ? { annotationType: 15, pageIndex: 0, isCopy: true } : null) }, { annotationType: 15, pageIndex: 0 }],
    ['a highlight in the ordinary form', { mode: 9, serialize: (copy) => (copy ? null : { annotationType: 9, pageIndex: 1, id: 'x' }) }, { annotationType: 9, pageIndex: 1 }],
    ["the PDF's own unchanged drawing", { mode: 15, annotationElementId: '12R', serialize: (copy) => (copy ? { annotationType: 15, pageIndex: 0 } : null) }, null],
    ["the PDF's own changed drawing, naming the annotation it stands for", { mode: 15, annotationElementId: '12R', serialize: () => ({ annotationType: 15, pageIndex: 0 }) }, { annotationType: 15, pageIndex: 0, annotationElementId: '12R' }],
    ['a deleted own annotation', { mode: 15, annotationElementId: '12R', serialize: () => ({ id: '12R', deleted: true, pageIndex: 0 }) }, null],
    ['an empty editor', { mode: 3, serialize: () => null }, null],
    ['a free-text box on a page out of the document, in its own colour', {
      mode: 3, color: '#ff0000', div: { isConnected: false }, isInEditMode: () => false,
      serialize: () => ({ annotationType: 3, pageIndex: 1, color: [0, 0, 0], value: 'x' }),
    }, { annotationType: 3, pageIndex: 1, color: [255, 0, 0], value: 'x' }],
    ['a free-text box on screen, in the colour pdf.js reads', {
      mode: 3, color: '#ff0000', div: { isConnected: true }, isInEditMode: () => false,
      serialize: () => ({ annotationType: 3, pageIndex: 0, color: [1, 2, 3], value: 'x' }),
    }, { annotationType: 3, pageIndex: 0, color: [1, 2, 3], value: 'x' }],
  ])('%s', (_what, editor, want) => expect(serializeEditor(editor)).toEqual(want));

  it('a copy standing for one of the PDF\'s own annotations keeps naming it', () => {
    const copy = { mode: 3, serialize: () => ({ annotationType: 3, pageIndex: 0, value: 'moved' }) };
    expect(serializeEditor(copy, '6R')).toEqual({ annotationType: 3, pageIndex: 0, value: 'moved', annotationElementId: '6R' });
  });

  it.each([['#ff0000', [255, 0, 0]], ['#2a2', [34, 170, 34]], ['rgb(1, 2, 3)', null], [undefined, null]])(
    'colour %j reads as %j', (hex, rgb) => expect(rgbOf(hex)).toEqual(rgb));
});

describe('a free-text box being typed in', () => {
  const box = (html) => { const div = document.createElement('div'); div.innerHTML = html; return div; };
  it.each([
    ['one run of text', 'first second', 'first second'],
    ['lines as the browser types them', 'first<div>second</div><div><br></div><div>third</div>', 'first\nsecond\n\nthird'],
    ['a break after text adds no line', 'first<br>', 'first'],
    ['trailing empty lines and no-break spaces', '<div>a\u00a0b</div><div><br></div>', 'a b'],
  ])('%s', (_what, html, text) => expect(typedText(box(html))).toBe(text));

  it('adjacent text runs are one line', () => {
    const div = document.createElement('div');
    div.append('fir', 'st', document.createElement('br'), '');
    expect(typedText(div)).toBe('first');
  });
});

describe('putting a record back', () => {
  it('moves an editor back to the rectangle it was stored with', () => {
    const editor = {
      x: 0.2, y: 0.3, pageDimensions: [600, 800], fixAndSetPosition: vi.fn(),
      getPDFRect() { return [this.x * 600, 800 - this.y * 800 - 20, this.x * 600 + 100, 800 - this.y * 800]; },
    };
    const stored = editor.getPDFRect();
    editor.y -= 14 / 800;
    keepAt(editor, stored);
    expect(editor.getPDFRect().map((v) => Math.round(v * 1e6) / 1e6)).toEqual(stored.map((v) => Math.round(v * 1e6) / 1e6));
    expect(editor.fixAndSetPosition).toHaveBeenCalledTimes(1);
  });

  it('keeps the arrival of what is put back out of the undo history, and nothing else', () => {
    const history = [];
    const layer = Object.create({ addUndoableEditor(e) { history.push([this, e]); } });
    const [restored, image, drawn] = [{ n: 1 }, { n: 2 }, { n: 3 }];
    keepOutOfHistory(layer, restored);
    keepOutOfHistory(layer, image);
    layer.addUndoableEditor(restored);
    layer.addUndoableEditor(drawn);
    // An image is recorded once its picture has loaded, later.
    layer.addUndoableEditor(image);
    layer.addUndoableEditor(restored);
    expect(history).toEqual([[layer, drawn], [layer, restored]]);
  });
});

describe('collecting the document', () => {
  const base = { pending: new Map(), restoring: new Set(), saved: new Map(), serialize: (e) => e.rec };
  it.each([
    ['unseen pages are carried unchanged around live ones', {
      pageCount: 4, pending: new Map([[3, [ink(3)]], [0, [ink(0)]]]), editorsOf: (p) => (p === 1 ? [{ rec: ink(1) }] : []),
    }, [ink(0), ink(1), ink(3)]],
    ['a page being rebuilt keeps what is stored', {
      pageCount: 2, restoring: new Set([0]), saved: new Map([[0, [ink(0), ink(0, 2)]]]), pending: new Map([[0, [ink(0, 2)]]]),
      editorsOf: (p) => (p === 0 ? [{ rec: ink(0, 9) }] : []),
    }, [ink(0), ink(0, 2)]],
    ['records that failed to rebuild stay beside the live ones', {
      pageCount: 1, pending: new Map([[0, [ink(0, 2)]]]), editorsOf: () => [{ rec: ink(0, 1) }, { rec: null }],
    }, [ink(0, 1), ink(0, 2)]],
    ['a page whose editors fail to serialise keeps its stored records', {
      pageCount: 2, saved: new Map([[0, [ink(0, 5)]]]),
      editorsOf: (p) => (p === 0 ? [{ get rec() { throw new Error('broken'); } }] : [{ rec: ink(1) }]),
    }, [ink(0, 5), ink(1)]],
    ['without the editors, the pending records in stored order', {
      pageCount: 0, pending: new Map([[5, [ink(5)]], [2, [ink(2)]]]), editorsOf: () => { throw new Error('unused'); },
    }, [ink(5), ink(2)]],
  ])('%s', (_what, args, want) => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(collectDocument({ ...base, ...args })).toEqual(want);
    quiet.mockRestore();
  });
});

describe('the store', () => {
  const layerFor = (editors, failing = () => false) => ({
    isEmpty: false, div: { hidden: true },
    deserialize: async (r) => { if (failing(r)) throw new Error('cannot'); return { rec: r, annotationType: r.annotationType }; },
    addOrRebuild: (e) => editors.push(e),
  });
  const manager = (pages) => ({
    getLayer: (p) => pages[p]?.layer ?? null,
    getEditors: (p) => (pages[p]?.editors ?? []).map((e) => ({ mode: 15, serialize: () => e.rec })),
  });

  it('skips a save equal to what is stored, sends "[]" when the last one goes, and keeps unseen pages', async () => {
    const stored = [ink(0), ink(40)];
    const saves = [];
    const pages = { 0: { editors: [] } };
    pages[0].layer = layerFor(pages[0].editors);
    const store = createAnnotationStore({
      uiManager: () => manager(pages), numPages: 50, enabled: true,
      io: { load: async () => JSON.stringify(stored), save: async (t) => { saves.push(t); } },
    });
    await store.restorePage(0);
    expect(pages[0].layer.div.hidden).toBe(false);
    await store.saveNow();
    expect(saves).toEqual([]);
    pages[0].editors.length = 0;
    await store.saveNow();
    expect(JSON.parse(saves.at(-1))).toEqual([ink(40)]);
    // A page without an editor layer yet keeps its records pending; the document stays as stored.
    const before = saves.length;
    const unshown = createAnnotationStore({
      uiManager: () => manager({}), numPages: 1, enabled: true,
      io: { load: async () => JSON.stringify([ink(0)]), save: async (t) => { saves.push(t); } },
    });
    await unshown.restorePage(0);
    await unshown.saveNow();
    expect(saves.length).toBe(before);
  });

  it('never writes over a stored text it could not read, and reports refused saves', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const load of [async () => 'not json', async () => '{"a":1}', async () => { throw new Error('gone'); }]) {
      const save = vi.fn();
      const store = createAnnotationStore({ uiManager: () => manager({ 0: { editors: [{ rec: ink(0) }] } }), numPages: 1, enabled: true, io: { load, save } });
      await store.saveNow();
      expect(save).not.toHaveBeenCalled();
    }
    expect(parseStored(null)).toEqual([]);
    expect(parseStored('[1, null, {"pageIndex":0,"id":"x"}]')).toEqual([{ pageIndex: 0 }]);
    expect(saveFailureText('주석 파일이 너무 큽니다(21MB, 상한 20MB). 이미지를 줄여 주세요.'))
      .toBe('주석을 저장하지 못했습니다. 주석 파일이 너무 큽니다(21MB, 상한 20MB). 이미지를 줄여 주세요.');
    expect(saveFailureText(new Error('disk full'))).toBe('주석을 저장하지 못했습니다.');
    warn.mockRestore();
    error.mockRestore();
  });
});
