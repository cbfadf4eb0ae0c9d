import { describe, expect, it } from 'vitest';
import { draftWithMoment, parentFor, relativeTime, splitMoments, threadRows } from './moments';
import type { Comment } from '../online/comments';

describe('moment tags in a body', () => {
  it.each([
    ['@1:05', [{ kind: 'moment', text: '@1:05', ms: 65_000 }]],
    ['see @1:05 and @12:61', [
      { kind: 'text', text: 'see ' },
      { kind: 'moment', text: '@1:05', ms: 65_000 },
      { kind: 'text', text: ' and @12:61' },
    ]],
    ['@1234:00', [{ kind: 'text', text: '@1234:00' }]],
    ['@234:00!', [{ kind: 'moment', text: '@234:00', ms: 14_040_000 }, { kind: 'text', text: '!' }]],
    ['<img src=x onerror=alert(1)> @0:09', [{ kind: 'text', text: '<img src=x onerror=alert(1)> ' }, { kind: 'moment', text: '@0:09', ms: 9_000 }]],
    ['', []],
  ] as const)('%j', (body, want) => {
    expect(splitMoments(body)).toEqual(want);
    expect(splitMoments(body).map((p) => p.text).join('')).toBe(body);
  });
});

describe('drafts and replies', () => {
  it.each([
    ['hello ', 65_400.6, 'hello @1:05 '],
    ['   ', 0, '@0:00 '],
    ['', 3_599_000, '@59:59 '],
  ])('pins %j at %d ms', (draft, ms, want) => {
    expect(draftWithMoment(draft, ms)).toBe(want);
  });

  it('attaches a reply to a reply to the top-level comment', () => {
    expect(parentFor({ id: 'r1', parentId: 'top' })).toBe('top');
    expect(parentFor({ id: 'top' })).toBe('top');
    expect(parentFor(null)).toBeNull();
  });

  const c = (id: string, parentId?: string): Comment => ({ id, parentId, body: id, authorSub: 's', authorHandle: 'h', createdAt: 0, reactions: {} });
  it('lists each top-level comment followed by its replies, keeping orphans', () => {
    const rows = threadRows([c('a'), c('b'), c('a1', 'a'), c('b1', 'b'), c('a2', 'a'), c('x1', 'gone')]);
    expect(rows.map((r) => `${r.reply ? '  ' : ''}${r.comment.id}`)).toEqual(['a', '  a1', '  a2', 'b', '  b1', 'x1']);
  });
});

describe('relative time', () => {
  const now = Date.UTC(2025, 4, 20, 12, 0, 0);
  it.each([
    [0, 'just now'],
    [59_400, 'just now'],
    [59_600, '1m ago'],
    [3_599_000, '59m ago'],
    [3_600_000, '1h ago'],
    [86_399_000, '23h ago'],
  ])('%d ms ago reads %j', (ago, want) => {
    expect(relativeTime(now - ago, now)).toBe(want);
  });

  it('gives the short month and day from a day on', () => {
    expect(relativeTime(Date.UTC(2025, 4, 10, 12), now, 'en-US')).toBe('May 10');
  });
});
