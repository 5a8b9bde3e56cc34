import { describe, it, expect, beforeAll, vi } from 'vitest';

// The bridge decides its mode when it loads, so the binding goes in first.
const calls = [];
let bridge;
let commands;
let status;

beforeAll(async () => {
  window.__vvInvoke = (text) => calls.push(JSON.parse(text));
  bridge = await import('../src/bridge.js');
  commands = await import('../src/commands.js');
  status = await import('../src/status.js');
});

const lastId = () => calls[calls.length - 1].id;

describe('bridge', () => {
  it('sends one JSON text per call and resolves with the value', async () => {
    expect(bridge.isApp).toBe(true);
    const p = commands.libraryOpen('책.epub');
    expect(calls[calls.length - 1]).toEqual({ id: lastId(), cmd: 'library_open', args: { file: '책.epub' } });
    window.__vvBridge.resolve(lastId(), 'http://epub.localhost/t/');
    await expect(p).resolves.toBe('http://epub.localhost/t/');
  });

  it('rejects with the plain failure text', async () => {
    const p = commands.libraryRemove('x');
    window.__vvBridge.reject(lastId(), '지금 읽는 책은 지울 수 없습니다.');
    await expect(p).rejects.toBe('지금 읽는 책은 지울 수 없습니다.');
  });

  it('resolves raw bytes as an ArrayBuffer', async () => {
    const p = commands.ttsSynthesize('v', '안녕', 1, 'ko');
    expect(calls[calls.length - 1].args).toEqual({ id: 'v', text: '안녕', speed: 1, lang: 'ko' });
    window.__vvBridge.resolveBytes(lastId(), btoa('RIFF'));
    const buf = await p;
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect(new TextDecoder().decode(buf)).toBe('RIFF');
  });

  it('rejects a byte answer that is not base64 instead of leaving the call pending', async () => {
    const p = commands.ttsSynthesize('v', '안녕', 1, 'ko');
    expect(() => window.__vvBridge.resolveBytes(lastId(), '!!not base64!!')).not.toThrow();
    await expect(p).rejects.toMatch(/base64/);
  });

  it('sends sha only when the caller gives one', () => {
    commands.openEpubUrl('https://x/b.epub');
    expect(calls[calls.length - 1].args).toEqual({ url: 'https://x/b.epub' });
    commands.openEpubUrl('https://x/b.epub', null);
    expect(calls[calls.length - 1].args).toEqual({ url: 'https://x/b.epub', sha: null });
  });

  it('ignores answers to unknown ids', () => {
    expect(() => window.__vvBridge.resolve(99999, 1)).not.toThrow();
  });

  it('routes events and records open errors for the 5-second rule', () => {
    const seen = [];
    const off = commands.onOpenError((e) => seen.push(e));
    commands.onOpenManifest((u) => seen.push(u));
    window.__vvBridge.emit('open-error', { detail: 'd', userMessage: '로딩 실패 : 서버 오류' });
    window.__vvBridge.emit('open-manifest', '');
    window.__vvBridge.emit('open-manifest', 'http://h/m.json');
    expect(seen).toEqual([{ detail: 'd', userMessage: '로딩 실패 : 서버 오류' }, 'http://h/m.json']);
    expect(status.failureText('HTTP 404')).toBe('로딩 실패 : 서버 오류');
    off();
  });

  it('asks the shell for confirmation with the delete and cancel labels', async () => {
    const p = commands.askConfirm('지울까요?', '책 삭제');
    expect(calls[calls.length - 1]).toMatchObject({
      cmd: 'plugin:dialog|message',
      args: { message: '지울까요?', title: '책 삭제', kind: 'warning', okLabel: '삭제', cancelLabel: '취소' },
    });
    window.__vvBridge.resolve(lastId(), '삭제');
    await expect(p).resolves.toBe(true);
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
