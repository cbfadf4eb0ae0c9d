import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bannerTooltip, startIndex } from './banner';
import { BannerRotation } from './banner.svelte';
import { BANNER_MESSAGES, VERSE_ABBREVIATION } from './messages';

describe('banner messages', () => {
  it('holds 14 verses with their references, then the 20 affirmations', () => {
    expect(BANNER_MESSAGES).toHaveLength(34);
    expect(BANNER_MESSAGES.slice(0, 14).map((m) => m.ref)).toEqual([
      'Philippians 4:13', 'Joshua 1:9', 'Isaiah 40:31', 'Proverbs 3:5', 'Psalm 46:1', 'Romans 8:28', '1 Corinthians 16:14',
      'Psalm 118:24', 'Matthew 11:28', 'Lamentations 3:22-23', 'Galatians 6:9', 'Psalm 23:1', 'Zephaniah 3:17', 'Micah 6:8',
    ]);
    expect(BANNER_MESSAGES.slice(14).every((m) => m.kind === 'affirmation')).toBe(true);
    expect(BANNER_MESSAGES[14].text).toBe('Progress over perfection.');
    expect(BANNER_MESSAGES[33].text).toBe("You've got this.");
  });

  it.each([
    [{ kind: 'verse' as const, text: 'Be kind.', ref: 'Book 1:2' }, 'Be kind. — Book 1:2 (WEB)'],
    [{ kind: 'affirmation' as const, text: 'You are loved.' }, 'You are loved.'],
  ])('tooltip of %j', (m, want) => {
    expect(bannerTooltip(m, VERSE_ABBREVIATION)).toBe(want);
  });
});

describe('BannerRotation', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const list = (n: number) => Array.from({ length: n }, (_, i) => ({ kind: 'affirmation' as const, text: `m${i}` }));

  it.each([
    [0.0, 5, 0],
    [0.99, 5, 4],
    [0.5, 0, 0],
  ])('random %f over %i messages starts at %i', (r, n, want) => {
    expect(startIndex(n, () => r)).toBe(want);
  });

  it('fades out every 30 minutes, and 600 ms later shows the next message, wrapping', () => {
    const rot = new BannerRotation(list(3), () => 0.99);
    rot.start();
    expect(rot.current?.text).toBe('m2');
    vi.advanceTimersByTime(30 * 60 * 1000);
    expect(rot.visible).toBe(false);
    expect(rot.current?.text).toBe('m2');
    vi.advanceTimersByTime(599);
    expect(rot.current?.text).toBe('m2');
    vi.advanceTimersByTime(1);
    expect(rot.visible).toBe(true);
    expect(rot.current?.text).toBe('m0');
    vi.advanceTimersByTime(30 * 60 * 1000 + 600);
    expect(rot.current?.text).toBe('m1');
    rot.stop();
  });

  it('never rotates one message, and shows nothing for an empty list', () => {
    const one = new BannerRotation(list(1), () => 0.7);
    one.start();
    vi.advanceTimersByTime(3 * 30 * 60 * 1000);
    expect(one.visible).toBe(true);
    expect(one.current?.text).toBe('m0');
    const none = new BannerRotation([], () => 0.3);
    none.start();
    expect(none.current).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
