import { describe, it, expect, vi, beforeEach } from 'vitest';

const invoke = vi.fn(async () => null);
vi.mock('../src/services/bridge.js', () => ({ invoke, listen: vi.fn(), shell: vi.fn(), isApp: true }));
const { annotsSave } = await import('../src/services/commands.js');

describe('annotation saves', () => {
  beforeEach(() => invoke.mockClear());
  const MiB = 1048576;

  it.each([
    ['a record at the limit', 'a'.repeat(20 * MiB), null],
    ['one byte over it', 'a'.repeat(20 * MiB + 1), '주석 파일이 너무 큽니다(20MB, 상한 20MB). 이미지를 줄여 주세요.'],
    ['Korean text counted in UTF-8 bytes', '가'.repeat(7 * MiB + 1), '주석 파일이 너무 큽니다(21MB, 상한 20MB). 이미지를 줄여 주세요.'],
  ])('%s', async (_, json, refusal) => {
    if (refusal) {
      await expect(annotsSave(json)).rejects.toBe(refusal);
      expect(invoke).not.toHaveBeenCalled();
    } else {
      await annotsSave(json);
      expect(invoke).toHaveBeenCalledWith('annots_save', { json });
    }
  });
});
