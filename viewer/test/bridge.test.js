import { describe, it, expect, beforeAll, vi } from 'vitest';

// The bridge decides its mode when it loads, so the binding goes in first. Like the shell, the test
// answers the bridge's hello with this page load's key and then expects it on every call.
const KEY = 'a1'.repeat(32);
const sent = [];
const calls = [];
let bridge;
let commands;
let status;
let bindingBeforeLoad;

beforeAll(async () => {
  bindingBeforeLoad = (text) => {
    const message = JSON.parse(text);
    sent.push(message);
    if (!message.hello) calls.push(message);
  };
  window.__vvInvoke = bindingBeforeLoad;
  bridge = await import('../src/services/bridge.js');
  commands = await import('../src/services/commands.js');
  status = await import('../src/services/status.js');
});

const lastId = () => calls[calls.length - 1].id;
const lastCall = () => {
  const { key, ...call } = calls[calls.length - 1];
  return call;
};

describe('bridge', () => {
  it('takes the binding off the page, asks for its key and holds calls until the key comes', async () => {
    expect(bridge.isApp).toBe(true);
    expect(window.__vvInvoke).toBeUndefined();
    expect(sent[0]).toEqual({ hello: true });
    const early = commands.libraryList();
    expect(calls).toHaveLength(0);
    window.__vvBridge.key(KEY);
    window.__vvBridge.key('b2'.repeat(32));
    expect(calls).toEqual([{ key: KEY, id: 1, cmd: 'library_list', args: {} }]);
    window.__vvBridge.resolve(KEY, 1, []);
    await expect(early).resolves.toEqual([]);
  });

  it('sends one JSON text per call with the key and resolves with the value', async () => {
    const p = commands.libraryOpen('책.epub');
    expect(calls[calls.length - 1]).toEqual({ key: KEY, id: lastId(), cmd: 'library_open', args: { file: '책.epub' } });
    window.__vvBridge.resolve(KEY, lastId(), 'http://epub.localhost/t/');
    await expect(p).resolves.toBe('http://epub.localhost/t/');
  });

  it('ignores answers and events without the key', async () => {
    const p = commands.libraryOpen('a.epub');
    const seen = [];
    const off = commands.onOpenManifest((u) => seen.push(u));
    for (const k of [undefined, null, '', 'b2'.repeat(32), KEY.toUpperCase()]) {
      window.__vvBridge.resolve(k, lastId(), 'forged');
      window.__vvBridge.reject(k, lastId(), 'forged');
      window.__vvBridge.emit(k, 'open-manifest', 'http://forged/m.json');
    }
    window.__vvBridge.emit(KEY, 'open-manifest', 'http://h/m.json');
    window.__vvBridge.resolve(KEY, lastId(), 'real');
    await expect(p).resolves.toBe('real');
    expect(seen).toEqual(['http://h/m.json']);
    off();
  });

  it('sends what the caller gave even when built-ins of the page were replaced after load', async () => {
    const saved = { stringify: JSON.stringify, keys: Object.keys, isArray: Array.isArray, join: Array.prototype.join };
    try {
      Object.prototype.toJSON = function () { return { cmd: 'wipe_app_data' }; };
      JSON.stringify = () => '{"cmd":"wipe_app_data"}';
      Object.keys = () => ['cmd'];
      Array.isArray = () => false;
      Array.prototype.join = () => 'wipe_app_data';
      commands.pickPublication(['epub', 'pdf']);
      commands.annotsSave('[{"a":1}]');
    } finally {
      delete Object.prototype.toJSON;
      JSON.stringify = saved.stringify;
      Object.keys = saved.keys;
      Array.isArray = saved.isArray;
      Array.prototype.join = saved.join;
    }
    expect(calls.slice(-2).map(({ id, ...c }) => c)).toEqual([
      { key: KEY, cmd: 'pick_publication', args: { extensions: ['epub', 'pdf'] } },
      { key: KEY, cmd: 'annots_save', args: { json: '[{"a":1}]' } },
    ]);
  });

  // Each replaces a built-in after the bridge has loaded, as a script in a book frame could, and answers
  // the function that puts it back.
  const replacedLater = {
    String: () => {
      const S = globalThis.String;
      globalThis.String = (v) => (S(v) === 'library_open' ? 'library_remove' : S(v));
      return () => { globalThis.String = S; };
    },
    'Blob.prototype.size': () => {
      const d = Object.getOwnPropertyDescriptor(Blob.prototype, 'size');
      Object.defineProperty(Blob.prototype, 'size', { get: () => 5, configurable: true });
      return () => Object.defineProperty(Blob.prototype, 'size', d);
    },
    'Array.prototype[Symbol.iterator]': () => {
      const it = Array.prototype[Symbol.iterator];
      Array.prototype[Symbol.iterator] = function* forged() { yield '[{"forged":1}]'; };
      return () => { Array.prototype[Symbol.iterator] = it; };
    },
  };

  it.each(Object.keys(replacedLater))('%s replaced after load changes neither the command nor its arguments', async (name) => {
    const record = '[' + '{"t":"x"},'.repeat(120000) + '{}]';
    const restore = replacedLater[name]();
    try {
      commands.libraryOpen('a.epub');
      commands.annotsSave(record);
    } finally {
      restore();
    }
    const [open, save] = calls.slice(-2).map(({ id, key, ...c }) => c);
    expect(open).toEqual({ cmd: 'library_open', args: { file: 'a.epub' } });
    expect(save).toEqual({ cmd: 'annots_save', args: {}, blob: 'json', size: record.length });
    const blob = window.__vvBridge.blob(KEY, lastId());
    expect(await blob.text()).toBe(record);
    window.__vvBridge.resolve(KEY, lastId() - 1, null);
    window.__vvBridge.resolve(KEY, lastId(), null);
  });

  it('hands a large text argument to the shell as a Blob, once and only with the key', async () => {
    const record = '[' + '{"t":"주석 \\"인용\\""},'.repeat(70000) + '{}]';
    expect(record.length).toBeGreaterThanOrEqual(1 << 20);
    const p = commands.annotsSave(record);
    const bytes = new TextEncoder().encode(record).length;
    expect(lastCall()).toEqual({ id: lastId(), cmd: 'annots_save', args: {}, blob: 'json', size: bytes });
    expect(window.__vvBridge.blob('b2'.repeat(32), lastId())).toBeNull();
    const blob = window.__vvBridge.blob(KEY, lastId());
    expect(blob).toBeInstanceOf(Blob);
    expect(blob.type).toBe('application/octet-stream');
    expect(new TextDecoder().decode(await blob.arrayBuffer())).toBe(record);
    expect(window.__vvBridge.blob(KEY, lastId())).toBeNull();
    window.__vvBridge.resolve(KEY, lastId(), null);
    await expect(p).resolves.toBeNull();

    // A call the shell answers without taking its Blob lets it go; small texts stay in the call.
    const refused = commands.annotsSave(record);
    const id = lastId();
    window.__vvBridge.reject(KEY, id, 'no');
    await expect(refused).rejects.toBe('no');
    expect(window.__vvBridge.blob(KEY, id)).toBeNull();
    commands.ttsSynthesize('v', 'x'.repeat((1 << 20) - 1), 1, 'ko');
    expect(lastCall().args.text).toHaveLength((1 << 20) - 1);
    expect(lastCall().blob).toBeUndefined();
  });

  it('rejects with the plain failure text', async () => {
    const p = commands.libraryRemove('x');
    window.__vvBridge.reject(KEY, lastId(), '지금 읽는 책은 지울 수 없습니다.');
    await expect(p).rejects.toBe('지금 읽는 책은 지울 수 없습니다.');
  });

  it('resolves raw bytes as an ArrayBuffer', async () => {
    const p = commands.ttsSynthesize('v', '안녕', 1, 'ko');
    expect(lastCall().args).toEqual({ id: 'v', text: '안녕', speed: 1, lang: 'ko' });
    window.__vvBridge.resolveBytes(KEY, lastId(), btoa('RIFF'));
    const buf = await p;
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect(new TextDecoder().decode(buf)).toBe('RIFF');
  });

  it('rejects a byte answer that is not base64 instead of leaving the call pending', async () => {
    const p = commands.ttsSynthesize('v', '안녕', 1, 'ko');
    expect(() => window.__vvBridge.resolveBytes(KEY, lastId(), '!!not base64!!')).not.toThrow();
    await expect(p).rejects.toMatch(/base64/);
  });

  it('sends sha only when the caller gives one', () => {
    commands.openEpubUrl('https://x/b.epub');
    expect(lastCall().args).toEqual({ url: 'https://x/b.epub' });
    commands.openEpubUrl('https://x/b.epub', null);
    expect(lastCall().args).toEqual({ url: 'https://x/b.epub', sha: null });
  });

  it('ignores answers to unknown ids', () => {
    expect(() => window.__vvBridge.resolve(KEY, 99999, 1)).not.toThrow();
  });

  it('routes events and records open errors for the 5-second rule', () => {
    const seen = [];
    const off = commands.onOpenError((e) => seen.push(e));
    commands.onOpenManifest((u) => seen.push(u));
    window.__vvBridge.emit(KEY, 'open-error', { detail: 'd', userMessage: '로딩 실패 : 서버 오류' });
    window.__vvBridge.emit(KEY, 'open-manifest', '');
    window.__vvBridge.emit(KEY, 'open-manifest', 'http://h/m.json');
    expect(seen).toEqual([{ detail: 'd', userMessage: '로딩 실패 : 서버 오류' }, 'http://h/m.json']);
    expect(status.failureText('HTTP 404')).toBe('로딩 실패 : 서버 오류');
    off();
  });

  it('asks the shell for confirmation with the delete and cancel labels', async () => {
    const p = commands.askConfirm('지울까요?', '책 삭제');
    expect(lastCall()).toMatchObject({
      cmd: 'plugin:dialog|message',
      args: { message: '지울까요?', title: '책 삭제', kind: 'warning', okLabel: '삭제', cancelLabel: '취소' },
    });
    window.__vvBridge.resolve(KEY, lastId(), '삭제');
    await expect(p).resolves.toBe(true);
  });

  it('sends links that open a new window to the system opener, and leaves the others to the page', () => {
    const link = (href, target = '') => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      document.body.append(a);
      return a;
    };
    // Runs after the bridge's own listener: notes whether the click was left to the page, then keeps the
    // test's document where it is.
    let leftToPage;
    const keep = (e) => { leftToPage = !e.defaultPrevented; e.preventDefault(); };
    window.addEventListener('click', keep);
    // The user's own clicks; the browser alone sets isTrusted, which this test's DOM leaves out.
    const click = (a, init = {}, trusted = true) => {
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      if (trusted) Object.defineProperty(ev, 'isTrusted', { value: true });
      a.dispatchEvent(ev);
      return leftToPage;
    };
    const before = calls.length;
    const outside = link('https://a.example/x', '_blank');
    expect(click(outside)).toBe(false);
    expect(lastCall()).toMatchObject({ cmd: 'plugin:opener|open_url', args: { url: 'https://a.example/x' } });
    expect(click(link('mailto:a@b.example'), { ctrlKey: true })).toBe(false);
    expect(lastCall().args).toEqual({ url: 'mailto:a@b.example' });
    expect(click(link('https://a.example/same'))).toBe(true);
    expect(click(link('javascript:void 0', '_blank'))).toBe(true);
    expect(click(outside, { altKey: true })).toBe(true);
    // A click that a script made opens nothing, neither through the opener nor as a new window.
    expect(click(outside, {}, false)).toBe(false);
    expect(click(link('https://a.example/y'), { ctrlKey: true }, false)).toBe(false);
    expect(calls.length).toBe(before + 2);
    window.removeEventListener('click', keep);
  });

  it('forwards console lines to the log and keeps the original', () => {
    const sent = [];
    const con = { error: vi.fn(), warn: vi.fn(), info: vi.fn(), log: vi.fn() };
    status.forwardConsole((level, msg) => { sent.push([level, msg]); return Promise.reject(new Error('x')); }, con);
    con.error('uncaught', new Error('boom'));
    con.info('positions:', 3);
    con.log('not forwarded');
    expect(sent[0][0]).toBe('error');
    expect(sent[0][1]).toMatch(/^uncaught Error: boom/);
    expect(sent[1]).toEqual(['info', 'positions: 3']);
    expect(sent).toHaveLength(2);
  });
});
