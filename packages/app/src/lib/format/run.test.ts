import { describe, expect, it } from 'vitest';
import {
  compactNumber,
  formatClock,
  outcomeLabel,
  runLabel,
  runOutcome,
  type LabelInput,
  type OutcomeFields,
  type RunOutcome,
} from './run';

describe('formatClock', () => {
  it.each([
    [0, '0:00'],
    [-5000, '0:00'],
    [-400, '0:00'],
    [499, '0:00'],
    [500, '0:01'],
    [59_500, '1:00'],
    [61_000, '1:01'],
    [1_920_000, '32:00'],
    [5_400_000, '90:00'],
    [75 * 60_000 + 3000, '75:03'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('%d ms → %s', (ms, want) => {
    expect(formatClock(ms)).toBe(want);
  });
});

describe('compactNumber', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [999.4, '999'],
    [12.6, '13'],
    [1_000, '1.0K'],
    [15_340, '15.3K'],
    [1_250_000, '1.3M'],
    [1_000_000_000, '1.0B'],
    [2_345_000_000, '2.3B'],
  ])('%d → %s', (n, want) => {
    expect(compactNumber(n)).toBe(want);
  });
});

describe('runOutcome', () => {
  const cases: [string, OutcomeFields, boolean, RunOutcome][] = [
    ['timed with three chests', { completed: true, chests: 3 }, false, { outcome: 'timed', stars: 3 }],
    ['timed with one chest', { completed: true, chests: 1 }, false, { outcome: 'timed', stars: 1 }],
    ['completed at zero chests', { completed: true, chests: 0 }, false, { outcome: 'over-time', stars: 0 }],
    ['completed, timer unknown', { completed: true }, false, { outcome: 'completed', stars: 0 }],
    ['failed end despite chests', { completed: false, chests: 2 }, false, { outcome: 'abandoned', stars: 2 }],
    ['abandoned flag, no end', { abandoned: true }, false, { outcome: 'abandoned', stars: 0 }],
    ['marked by the user', { completed: true, chests: 2 }, true, { outcome: 'abandoned', stars: 2 }],
    ['marked while in progress', {}, true, { outcome: 'abandoned', stars: 0 }],
    ['no end yet', {}, false, { outcome: 'in-progress', stars: 0 }],
    ['meta with abandoned false', { abandoned: false, completed: true, chests: 1 }, false, { outcome: 'timed', stars: 1 }],
  ];
  it.each(cases)('%s', (_name, run, marked, want) => {
    expect(runOutcome(run, marked)).toEqual(want);
  });
});

describe('outcomeLabel', () => {
  it.each([
    ['timed', 3, 'Timed ★★★'],
    ['timed', 1, 'Timed ★'],
    ['timed', 0, 'Timed'],
    ['over-time', 0, 'Over time'],
    ['completed', 0, 'Completed'],
    ['abandoned', 2, 'Abandoned'],
    ['in-progress', 0, 'In progress'],
  ] as const)('%s with %d stars', (outcome, stars, want) => {
    expect(outcomeLabel(outcome, stars)).toBe(want);
  });
  it('defaults to no stars', () => {
    expect(outcomeLabel('timed')).toBe('Timed');
  });
});

describe('runLabel', () => {
  const mplus = { contentType: 'mplus', durationMs: 1_900_000 } as const;
  const cases: [string, LabelInput, number, string][] = [
    [
      'timed key uses the completion time',
      { run: { ...mplus, dungeonName: 'The Rookery', keystoneLevel: 12, completed: true, completionTimeMs: 1_700_400 } },
      0,
      'The Rookery +12 · ✓ · 28:20',
    ],
    [
      'failed key',
      { run: { ...mplus, dungeonName: 'Priory', keystoneLevel: 7, completed: false } },
      0,
      'Priory +7 · ✗ · 31:40',
    ],
    ['key still running, no name, no level', { run: { ...mplus } }, 2, 'Run 3 · 31:40'],
    ['level 0 is still a level', { run: { ...mplus, dungeonName: 'X', keystoneLevel: 0 } }, 0, 'X +0 · 31:40'],
    [
      'synthetic run never shows a mark',
      { run: { contentType: 'other', durationMs: 65_000, synthetic: true, completed: true } },
      0,
      'Whole log · 1:05',
    ],
    [
      'raid with difficulty',
      {
        run: { contentType: 'raid', durationMs: 3_600_000, instanceName: 'Liberation of Undermine', difficultyName: 'Heroic' },
        bosses: [{ killed: true }, { killed: false }, { killed: true }],
      },
      0,
      'Liberation of Undermine (Heroic) · 2/3 · 60:00',
    ],
    ['raid without names or bosses', { run: { contentType: 'raid', durationMs: 0 } }, 4, 'Raid · 0/0 · 0:00'],
    // A log without years: the span is unknown, not 0:00.
    ['key without times', { run: { ...mplus, durationMs: null, dungeonName: 'Freehold', keystoneLevel: 7, completed: true } }, 0, 'Freehold +7 · ✓ · —'],
    ['raid without times', { run: { contentType: 'raid', durationMs: null } }, 0, 'Raid · 0/0 · —'],
    [
      'raid pull without a zone line: the encounter names it',
      { run: { contentType: 'raid', durationMs: 338_000, difficultyName: 'Normal' }, bosses: [{ killed: true, name: "Loom'ithar" }] },
      0,
      "Loom'ithar (Normal) · 1/1 · 5:38",
    ],
  ];
  it.each(cases)('%s', (_name, input, index, want) => {
    expect(runLabel(input, index)).toBe(want);
  });
});
