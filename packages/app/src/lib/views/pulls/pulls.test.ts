import { describe, expect, it } from 'vitest';
import type { BossSummary, Segment } from '../../analysis/segments/types';
import { resultWith } from '../testing/fixtures';
import { bossRows, cumulativeShares, pullsCard } from './pulls';

const T0 = 1_000_000;
const seg = (over: Partial<Segment>): Partial<Segment> => ({ kind: 'trash', startMs: T0, endMs: T0 + 30_000, durationMs: 30_000, ...over });
const mdt = (forces: number, title = 'Pack', forcesTotal = 200, bossArea = false) => ({ forces, forcesTotal, bossArea, title });
const attempt = (k: number, success: boolean, durationMs = 60_000) => ({
  segmentIndex: k,
  startMs: T0 + k * 600_000,
  endMs: T0 + k * 600_000 + durationMs,
  durationMs,
  success,
});
const boss = (attempts: ReturnType<typeof attempt>[], over: Partial<BossSummary> = {}): BossSummary => {
  const kill = [...attempts].reverse().find((a) => a.success);
  return { encounterId: 3135, name: 'Dimensius', attempts, pulls: attempts.length, killed: !!kill, ...(kill ? { killTimeMs: kill.durationMs } : {}), ...over };
};

describe('the Bosses card', () => {
  it('a boss killed on the third of five attempts seeks to the third and reads 5 pulls and the kill time', () => {
    const attempts = [attempt(0, false), attempt(1, false), attempt(2, true, 252_000), attempt(3, false), attempt(4, false)];
    const [row] = bossRows([boss(attempts)], T0);
    expect(row).toMatchObject({ killed: true, pulls: '5 pulls', killTime: 'kill 4:12' });
    expect(row!.seek).toEqual({ ms: attempts[2]!.startMs, options: { label: 'boss: Dimensius', window: { startMs: attempts[2]!.startMs, endMs: attempts[2]!.endMs } } });
    expect(row!.attempts!.map((a) => [a.start, a.title, a.success, a.duration])).toEqual([
      ['0:00', 'Pull 1', false, '1:00'],
      ['10:00', 'Pull 2', false, '1:00'],
      ['20:00', 'Pull 3', true, '4:12'],
      ['30:00', 'Pull 4', false, '1:00'],
      ['40:00', 'Pull 5', false, '1:00'],
    ]);
    expect(row!.attempts![1]!.seek?.options.label).toBe('Dimensius · pull 2');
  });

  it('a boss with one attempt has no attempt list and seeks to it; a boss never killed seeks to its first attempt', () => {
    const [one, wiped] = bossRows([boss([attempt(1, true)], { encounterId: 1 }), boss([attempt(2, false), attempt(3, false)], { encounterId: 2 })], T0);
    expect(one!.attempts).toBeNull();
    expect(one!.pulls).toBe('1 pull');
    expect(one!.seek?.ms).toBe(T0 + 600_000);
    expect(wiped!.killed).toBe(false);
    expect(wiped!.killTime).toBeNull();
    expect(wiped!.seek?.ms).toBe(T0 + 1_200_000);
  });
});

describe('the Pulls card', () => {
  it('sums the forces share pull by pull, from the first segment that carries a total', () => {
    const r = resultWith({}, {
      firstMs: T0,
      segments: [
        seg({ startMs: T0 + 5_000, mobCount: 4, mdt: mdt(30, 'Entrance') }),
        seg({ kind: 'encounter', name: 'Lost Dwarves', success: true, startMs: T0 + 65_000, durationMs: 90_000 }),
        seg({ mdt: mdt(0, 'Adds', 200, true) }),
        seg({ mobCount: 2 }),
        seg({ mdt: mdt(71, 'Hall') }),
      ],
    });
    const segments = r.segments.map((s) => s.segment);
    expect(cumulativeShares(segments)).toEqual([15, 15, 15, 15, 50.5]);
    const card = pullsCard(r);
    expect(card.finalShare).toBe('51% forces');
    expect(card.rows.map((x) => [x.start, x.boss, x.name, x.success, x.mobCount, x.bossArea, x.forces, x.duration])).toEqual([
      ['0:05', false, 'Entrance', null, 4, false, '+30 · 15%', '0:30'],
      ['1:05', true, 'Lost Dwarves', true, 0, false, null, '1:30'],
      ['0:00', false, 'Adds', null, 0, true, '+0 · 15%', '0:30'],
      ['0:00', false, 'trash', null, 2, false, '+0 · 15%', '0:30'],
      ['0:00', false, 'Hall', null, 0, false, '+71 · 51%', '0:30'],
    ]);
    expect(card.rows[1]!.seek?.options).toEqual({ label: 'boss: Lost Dwarves', window: { startMs: T0 + 65_000, endMs: T0 + 30_000 } });
    expect(card.rows[0]!.seek?.options.label).toBe('pull: Entrance');
  });

  it('without forces data shows neither the badge nor per-pull forces; an encounter without success has no badge', () => {
    const card = pullsCard(resultWith({}, { firstMs: T0, segments: [seg({ mobCount: 3 }), seg({ kind: 'encounter' })] }));
    expect(card.finalShare).toBeNull();
    expect(card.rows.map((r) => [r.forces, r.success, r.name])).toEqual([
      [null, null, 'trash'],
      [null, null, 'Boss'],
    ]);
  });

  it('no segments: the count is 0 and there is no share', () => {
    expect(pullsCard(resultWith({}, { segments: [] }))).toEqual({ count: 0, finalShare: null, rows: [] });
  });

  it('a run without times shows "—" and does not seek', () => {
    const card = pullsCard(resultWith({}, { firstMs: Number.NaN, segments: [seg({ startMs: Number.NaN, endMs: Number.NaN, durationMs: Number.NaN })] }));
    expect(card.rows[0]).toMatchObject({ start: '—', duration: '—', seek: null });
    const [row] = bossRows([boss([{ ...attempt(0, false), startMs: Number.NaN, endMs: Number.NaN, durationMs: Number.NaN }, attempt(1, false)])], Number.NaN);
    expect(row!.seek).toBeNull();
    expect(row!.attempts!.map((a) => a.start)).toEqual(['—', '—']);
    expect(JSON.stringify(row)).not.toContain('NaN');
  });
});
