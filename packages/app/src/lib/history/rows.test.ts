import { describe, expect, test } from 'vitest';
import { formatSize, formatStart, historyRow } from './rows';
import type { HistoryListEntry, HistoryMeta } from './types';

// Noon mid-year, so no time zone moves the entries' days into another year.
const NOW_2026 = Date.UTC(2026, 6, 1, 12);

const entry = (meta: Partial<HistoryMeta>, gzSize = 2000): HistoryListEntry => ({
  hash: 'abcd1234',
  savedAt: 0,
  startedAtMs: Date.UTC(2026, 5, 3, 18, 7),
  gzSize,
  hasReport: true,
  meta: { contentType: 'mplus', durationMs: 61_000, deaths: 0, affixes: [], fileName: 'x.txt', ...meta },
});

describe('formatSize', () => {
  test.each([
    [0, '1 KB'],
    [499, '1 KB'],
    [999, '1 KB'],
    [1_499, '1 KB'],
    [1_500, '2 KB'],
    [999_999, '1000 KB'],
    [1_000_000, '1.0 MB'],
    [1_500_000, '1.5 MB'],
  ])('%d bytes → %s', (bytes, want) => expect(formatSize(bytes)).toBe(want));
});

describe('historyRow', () => {
  test.each([
    ['timed with stars', { completed: true, chests: 2 }, false, '★2', 'good'],
    ['over time', { completed: true, chests: 0 }, false, '◷', 'warn'],
    ['completed, timer unknown', { completed: true }, false, '✓', 'good'],
    ['abandoned by the log', { completed: false }, false, '✗', 'bad'],
    ['in progress', {}, false, '…', 'info'],
    ['in progress, marked abandoned by the user', {}, true, '✗', 'bad'],
  ] as const)('key badge: %s', (_n, meta, marked, text, tone) => {
    expect(historyRow(entry(meta), marked).badge).toEqual({ text, tone });
  });

  test('a key: dungeon, level tag, completion time, deaths, size and affix names', () => {
    const row = historyRow(
      entry({ dungeonName: 'Uldaman', keystoneLevel: 10, completed: true, chests: 1, completionTimeMs: 1_800_000, deaths: 1, affixes: [10, 999] }, 1_500_000),
      false,
      'en-US',
      NOW_2026,
    );
    expect(row.title).toBe('Uldaman');
    expect(row.tag).toBe('+10');
    expect(row.details).toMatch(/^Jun 3 \d{1,2}:07\s?(AM|PM) · 30:00 · 1 death · 1\.5 MB$/);
    expect(row.affixes).toEqual(['Fortified', 'affix 999']);
  });

  test.each([
    ['saved now', null],
    ['garbage', 'soon'],
  ])('a key without times (%s) shows "—" for its time', (_n, durationMs) => {
    const row = historyRow(entry({ durationMs: durationMs as number | null, deaths: 2 }), false, 'en-US');
    expect(row.details).toContain(' · — · 2 deaths · ');
  });

  test('an unfinished key shows its duration, plural deaths, and "Unknown dungeon" without a name', () => {
    const row = historyRow(entry({ completionTimeMs: 5_000, deaths: 3 }), false, 'en-US');
    expect(row.title).toBe('Unknown dungeon');
    expect(row.tag).toBeNull();
    expect(row.details).toContain(' · 1:01 · 3 deaths · ');
  });

  test.each([
    ['no kill: 0/N in warn', { bossesPulled: 2 }, '0/2', 'warn'],
    ['a kill: good', { bossesKilled: 1, bossesPulled: 1 }, '1/1', 'good'],
    ['counts absent: 0/0', {}, '0/0', 'warn'],
  ] as const)('raid badge: %s', (_n, meta, text, tone) => {
    const row = historyRow(entry({ contentType: 'raid', ...meta }), false);
    expect(row.badge).toEqual({ text, tone });
    expect(row.title).toBe('Raid');
  });

  test('a raid pull without a zone: titled by its encounter', () => {
    expect(historyRow(entry({ contentType: 'raid', encounterName: 'Forgeweaver Araz', difficultyName: 'Normal' }), false).title).toBe('Forgeweaver Araz');
  });

  test('a raid with its instance and difficulty', () => {
    const row = historyRow(entry({ contentType: 'raid', instanceName: 'Manaforge Omega', difficultyName: 'Heroic' }), false);
    expect([row.title, row.tag]).toEqual(['Manaforge Omega', 'Heroic']);
  });
});

describe('the year of a run', () => {
  test.each([
    ['this year: month and day only', Date.UTC(2026, 5, 3, 18, 7), /^Jun 3 \d{1,2}:07\s?(AM|PM)$/],
    ['last year: with its year', Date.UTC(2025, 5, 3, 18, 7), /^Jun 3, 2025 \d{1,2}:07\s?(AM|PM)$/],
    ['a later year (a clock set back): with its year', Date.UTC(2027, 5, 3, 18, 7), /^Jun 3, 2027 /],
  ])('%s', (_n, ms, want) => expect(formatStart(ms, 'en-US', NOW_2026)).toMatch(want));

  test('two runs on the same day of different years read apart', () => {
    const a = historyRow({ ...entry({}), startedAtMs: Date.UTC(2025, 5, 3, 18, 7) }, false, 'en-US', NOW_2026);
    const b = historyRow({ ...entry({}), startedAtMs: Date.UTC(2026, 5, 3, 18, 7) }, false, 'en-US', NOW_2026);
    expect(a.details).not.toBe(b.details);
  });
});

describe('the start of a run without a time (a log without years)', () => {
  test.each([
    ['is the save time', { startedAtMs: 0, savedAt: Date.UTC(2026, 5, 4, 9, 30) }, /^saved Jun 4 \d{1,2}:30\s?(AM|PM) · /],
    ['is "no date" without one either', { startedAtMs: 0, savedAt: 0 }, /^no date · /],
  ])('%s, never the start of 1970', (_n, times, want) => {
    const row = historyRow({ ...entry({}), ...times }, false, 'en-US', NOW_2026);
    expect(row.details).toMatch(want);
    expect(row.details).not.toMatch(/Jan 1|Dec 31/);
  });
});
