import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, removeFakeShell } from '../native/fake-shell';
import { isInFront, runNoticeBody, type RunFacts } from './notices';

afterEach(() => removeFakeShell());

describe('run notice body', () => {
  const base: RunFacts = { dungeon: 'The Stonevault', level: 10, result: 'timed', stars: 3, durationMs: 1_799_501 };
  it.each([
    [{}, 'The Stonevault +10 — Timed ★★★ 30:00'],
    [{ stars: 0 }, 'The Stonevault +10 — Timed 30:00'],
    [{ dungeon: null, level: 0, result: 'completed' }, 'Run — Completed 30:00'],
    [{ level: null, result: 'over-time', durationMs: 3_725_000 }, 'The Stonevault — Over time 62:05'],
    [{ result: 'abandoned', durationMs: null }, 'The Stonevault +10 — Abandoned'],
    [{ result: 'in-progress' }, 'The Stonevault +10 — In progress 30:00'],
  ])('%j', (change, body) => expect(runNoticeBody({ ...base, ...change } as RunFacts)).toBe(body));
});

describe('isInFront', () => {
  const doc = (visibilityState: string, focus: boolean) => ({ visibilityState, hasFocus: () => focus }) as unknown as Document;
  it.each([
    [false, doc('hidden', false), true],
    [true, undefined, true],
    [true, doc('visible', true), true],
    [true, doc('visible', false), false],
    [true, doc('hidden', true), false],
  ])('in shell=%s', (inShell, d, expected) => {
    if (inShell) installFakeShell();
    expect(isInFront(d)).toBe(expected);
  });
});
