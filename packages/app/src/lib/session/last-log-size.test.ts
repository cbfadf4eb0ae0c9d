import { describe, expect, it } from 'vitest';
import { LAST_LOG_SIZE_KEY, SPARE_LAYOUT_MAX_BYTES, lastLogSize } from './last-log-size';

function memory(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[LAST_LOG_SIZE_KEY, initial]]);
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}
const throwing = {
  getItem: (): string | null => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('the last log size kept for the spare worker', () => {
  it.each<[string, string | undefined, number]>([
    ['nothing kept', undefined, 0],
    ['a size', '84000000', 84_000_000],
    ['a size above the cap', String(4 * 1024 ** 3), SPARE_LAYOUT_MAX_BYTES],
    ['zero', '0', 0],
    ['a negative number', '-5', 0],
    ['a fraction', '12.5', 0],
    ['an exponent', '1e9', 0],
    ['padding', ' 1000', 0],
    ['markup', '<b>1</b>', 0],
    ['too many digits', '9'.repeat(40), 0],
  ])('%s reads as %d', (_name, stored, want) => {
    expect(lastLogSize(memory(stored)).read()).toBe(want);
  });

  it('reads as the fallback (capped) when nothing fits, and a kept size wins over it', () => {
    expect(lastLogSize(memory(), 36_000_000).read()).toBe(36_000_000);
    expect(lastLogSize(memory('junk'), 36_000_000).read()).toBe(36_000_000);
    expect(lastLogSize(throwing, 36_000_000).read()).toBe(36_000_000);
    expect(lastLogSize(null, 2 ** 40).read()).toBe(SPARE_LAYOUT_MAX_BYTES);
    expect(lastLogSize(memory(), -1).read()).toBe(0);
    expect(lastLogSize(memory('90000000'), 36_000_000).read()).toBe(90_000_000);
  });

  it('keeps whole positive sizes only, and a storage that throws or is absent is no failure', () => {
    const s = memory();
    const size = lastLogSize(s);
    for (const bad of [0, -1, 1.5, Number.NaN, Infinity, 2 ** 60]) size.write(bad);
    expect(s.map.size).toBe(0);
    size.write(52_000_000);
    expect(size.read()).toBe(52_000_000);
    expect(s.map.get(LAST_LOG_SIZE_KEY)).toBe('52000000');
    for (const storage of [throwing, null]) {
      expect(() => lastLogSize(storage).write(1000)).not.toThrow();
      expect(lastLogSize(storage).read()).toBe(0);
    }
  });
});
