import { describe, expect, it } from 'vitest';
import { advancePhases, progressStatus } from './progress';
import { sharedReplayCode } from './entry';

describe('phase progress', () => {
  it.each([
    { name: 'a later phase completes the earlier ones', from: {}, phase: 'segment', ratio: 0.5, to: { read: 1, parse: 1, segment: 0.5 } },
    { name: 'a phase never goes backwards', from: { read: 1, parse: 0.7 }, phase: 'parse', ratio: 0.2, to: { read: 1, parse: 0.7 } },
    { name: 'an unknown phase only sets itself', from: { read: 0.5 }, phase: 'upload', ratio: 0.3, to: { read: 0.5, upload: 0.3 } },
    { name: 'a nonsense ratio counts as 0', from: {}, phase: 'read', ratio: Number.NaN, to: { read: 0 } },
  ] as { name: string; from: Record<string, number>; phase: string; ratio: number; to: Record<string, number> }[])('$name', ({ from, phase, ratio, to }) => {
    expect(advancePhases(from, phase, ratio)).toEqual(to);
  });

  it('writes the status as the phase key and a whole percentage', () => {
    expect(progressStatus('parse', 0.409)).toBe('parse 40%');
    expect(progressStatus('summary', 1)).toBe('summary 100%');
  });
});

describe('page entry', () => {
  it.each([
    ['/r/AbC_9-x', 'AbC_9-x'],
    ['/r/AbC_-1/', 'AbC_-1'],
    ['//evil.example/r/AbC_-1', 'AbC_-1'],
    ['/r/AbC_-1!', null],
    ['/r/AbC%20-1', null],
    ['/r/AbC+-1', null],
    ['/r/AbC~-1', null],
    ['/r/AbC_-1?x=1', null],
    ['/r/Äb', null],
    ['/r/abc///', 'abc'],
    ['/app/r/xyz', 'xyz'],
    ['/r/', null],
    ['/r', null],
    ['/r/a.b', null],
    ['/r/abc/more', null],
    ['/', null],
    ['', null],
  ])('%s → %s', (path, code) => {
    expect(sharedReplayCode(path)).toBe(code);
  });
});
