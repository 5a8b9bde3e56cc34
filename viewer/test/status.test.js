import { describe, it, expect, beforeEach, vi } from 'vitest';
import {
  failureText, noteOpenError, resetOpenError, recentOpenError, setStatus, clearStatus, formatError, forwardConsole, describeArgs, safeSetItem,
  installErrorLogging,
} from '../src/services/status.js';

describe('failureText', () => {
  beforeEach(() => resetOpenError());

  it.each([
    ['Unsupported frame mediatype audio/mpeg', '로딩 실패 : 이 책의 본문 형식은 지원하지 않습니다.'],
    ['HTTP 500 Internal Server Error for http://x/y', '로딩 실패 : 알 수 없는 오류입니다.'],
    ['connection refused', '로딩 실패 : 알 수 없는 오류입니다.'],
    ['로딩 실패 : 이미 지워진 책입니다.', '로딩 실패 : 이미 지워진 책입니다.'],
    ['잘못된 책 이름입니다.', '잘못된 책 이름입니다.'],
    [new Error('로딩 실패 : 책에 읽을 본문이 없습니다.'), '로딩 실패 : 책에 읽을 본문이 없습니다.'],
    [new Error('no position list — navigator cannot operate'), '로딩 실패 : 알 수 없는 오류입니다.'],
    [{ message: 'Unsupported frame mediatype x' }, '로딩 실패 : 이 책의 본문 형식은 지원하지 않습니다.'],
    [42, '로딩 실패 : 알 수 없는 오류입니다.'],
  ])('%s -> %s', (failure, shown) => {
    expect(failureText(failure)).toBe(shown);
  });

  it.each([
    [0, true], [4999, true], [5000, true], [5001, false],
  ])('an open error %i ms old wins: %s', (age, wins) => {
    noteOpenError({ detail: 'd', userMessage: '로딩 실패 : 서버 오류' }, 1000);
    expect(failureText('HTTP 404', 1000 + age)).toBe(wins ? '로딩 실패 : 서버 오류' : '로딩 실패 : 알 수 없는 오류입니다.');
  });

  it('ignores open errors without a user message', () => {
    noteOpenError({ detail: 'd', userMessage: null }, 0);
    noteOpenError({ detail: 'd', userMessage: '' }, 0);
    expect(recentOpenError(5000, 10)).toBeNull();
  });
});

describe('setStatus', () => {
  it('bolds the failure prefix and drops the class on the next plain text', () => {
    const el = document.createElement('div');
    setStatus('로딩 실패 : 책에 읽을 본문이 없습니다.', el);
    expect(el.classList.contains('fail')).toBe(true);
    expect(el.querySelector('strong').textContent).toBe('로딩 실패');
    expect(el.textContent).toBe('로딩 실패 : 책에 읽을 본문이 없습니다.');
    setStatus('<b>여는 중</b>', el);
    expect(el.classList.contains('fail')).toBe(false);
    expect(el.querySelector('b')).toBeNull();
    expect(el.textContent).toBe('<b>여는 중</b>');
  });

  it('clears a failure only while it is still the one shown', () => {
    const el = document.createElement('div');
    const failure = '로딩 실패 : 트랙을 재생하지 못했습니다 (1장).';
    setStatus(failure, el);
    setStatus('완료', el);
    clearStatus(failure, el);
    expect(el.textContent).toBe('완료');
    setStatus(failure, el);
    clearStatus(failure, el);
    expect(el.textContent).toBe('');
    expect(el.classList.contains('fail')).toBe(false);
  });
});

describe('formatError', () => {
  it('shows at most five causes', () => {
    let err = new Error('level 7');
    for (let i = 6; i >= 0; i--) err = new Error(`level ${i}`, { cause: err });
    const text = formatError(err);
    expect(text.match(/Caused by: /g)).toHaveLength(5);
    expect(text).toContain('level 5');
    expect(text).not.toContain('level 6');
  });

  it.each([
    [{ name: 'TypeError', message: 'x', stack: 'at foo' }, 'TypeError: x\nat foo'],
    [{ name: 'TypeError', message: 'x', stack: 'TypeError: x\n  at foo  \n' }, 'TypeError: x\n  at foo'],
    [{ message: '' }, 'Error'],
    [{ name: '', message: 'm', cause: { a: 1 } }, 'Error: m\nCaused by: {"a":1}'],
    [{ message: 'm', cause: 'why' }, 'Error: m\nCaused by: why'],
  ])('%j', (err, text) => {
    expect(formatError(err)).toBe(text);
  });

  it('describes console arguments joined by blanks', () => {
    expect(describeArgs(['a', 1, null, { b: 2 }])).toBe('a 1 null {"b":2}');
  });
});

describe('safeSetItem', () => {
  function fullStorage(capacity) {
    const map = new Map();
    const used = () => [...map.values()].reduce((n, v) => n + v.length, 0);
    return {
      map,
      get length() { return map.size; },
      key: (i) => [...map.keys()][i] ?? null,
      removeItem: (k) => map.delete(k),
      setItem(k, v) {
        const before = map.get(k)?.length ?? 0;
        if (used() - before + v.length > capacity) throw new Error('QuotaExceededError');
        map.set(k, v);
      },
    };
  }

  it('frees the page-count cache except the key being written', () => {
    const s = fullStorage(30);
    s.setItem('screens:a:1', '1234567890');
    s.setItem('screens:b:1', '1234567890');
    s.setItem('resume:a', '12345');
    expect(safeSetItem('screens:b:1', '12345678901234567', s)).toBe(true);
    expect([...s.map.keys()].sort()).toEqual(['resume:a', 'screens:b:1']);
  });

  it('gives up with a warning and no exception', () => {
    const s = fullStorage(5);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(safeSetItem('k', 'far too long', s)).toBe(false);
    expect(warn.mock.calls[0][0]).toBe('저장 공간 부족 — 저장하지 못함:');
    warn.mockRestore();
  });
});

// An exception made the way pdf.js makes its own: a function whose prototype is one shared Error, and a
// class over it that the build renames (here "ii"); the engine does not count it as an error.
function pdfjsStyleException(message) {
  function BaseException(msg, name) { this.message = msg; this.name = name; }
  BaseException.prototype = new Error();
  const ii = class extends BaseException { constructor(msg) { super(msg, 'PasswordException'); } };
  return new ii(message);
}

describe('console lines', () => {
  it.each([
    ['an exception of pdf.js', () => pdfjsStyleException('No password given'), 'pdf password PasswordException: No password given'],
    ['an object with a message', () => ({ name: 'ri', message: '책을 열 수 없습니다' }), 'pdf password ri: 책을 열 수 없습니다'],
  ])('%s is shown and logged by its message', (_, make, line) => {
    const sent = [];
    const shown = [];
    const con = { error: (...a) => shown.push(a.join(' ')), warn: () => {}, info: () => {} };
    forwardConsole((level, msg) => { sent.push(msg); }, con);
    con.error('pdf password', make());
    expect(shown).toEqual([line]);
    expect(sent).toEqual([line]);
  });

  it('hands the console its arguments as text, and real errors as they are, without a log outside the program', () => {
    const seen = [];
    const con = { error: (...a) => seen.push(a), warn: () => {}, info: () => {} };
    forwardConsole(null, con);
    const real = new TypeError('boom');
    con.error('pdf password', pdfjsStyleException('No password given'), real, 3);
    expect(seen).toEqual([['pdf password', 'PasswordException: No password given', real, 3]]);
  });
});

describe('installErrorLogging', () => {
  it('skips ResizeObserver noise and installs once', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const win = new EventTarget();
    installErrorLogging(win);
    installErrorLogging(win);
    const ev = (props) => Object.assign(new Event('error'), props);
    win.dispatchEvent(ev({ message: 'ResizeObserver loop completed with undelivered notifications.' }));
    win.dispatchEvent(ev({ message: '', filename: 'a.js', lineno: 3 }));
    expect(err.mock.calls).toEqual([['uncaught', '오류 @ a.js:3:?']]);
    err.mockRestore();
  });
});
