import { render } from 'svelte/server';
import { describe, expect, it } from 'vitest';
import type { Combatant, RosterEntry } from '../analysis/roster';
import type { Run } from '../analysis/runs/types';
import type { RunResult } from '../analysis/report';
import { compositionRows, compositionTitle, summaryBadge, summaryTag, summaryTime, summaryTimeLabel, summaryTitle } from './cards';
import CompositionCard from './CompositionCard.svelte';
import RunSummaryCard from './RunSummaryCard.svelte';

const result = (run: Partial<Run>, bosses?: { killed: boolean }[]): RunResult =>
  ({
    run: { index: 0, contentType: 'mplus', startIdx: 0, endIdx: 1, startMs: 0, endMs: 1, durationMs: 1_800_000, affixes: [], ...run },
    totalEvents: 123_456,
    firstMs: 0,
    lastMs: 1,
    durationSeconds: 1,
    overall: [],
    segments: [],
    roster: [],
    combatants: [],
    ...(bosses ? { bosses } : {}),
  }) as RunResult;

describe('run summary card', () => {
  it.each([
    { name: 'dungeon', run: { dungeonName: 'Skyreach', keystoneLevel: 7 }, title: 'Skyreach', tag: '+7' },
    { name: 'synthetic run', run: { contentType: 'other', synthetic: true }, title: 'Whole log', tag: null },
    { name: 'no dungeon name', run: {}, title: 'Unknown dungeon', tag: null },
    { name: 'raid with difficulty', run: { contentType: 'raid', instanceName: 'Liberation', difficultyName: 'Mythic' }, title: 'Liberation', tag: 'Mythic' },
    { name: 'raid without a name', run: { contentType: 'raid' }, title: 'Raid', tag: null },
  ] as const)('title and tag: $name', ({ run, title, tag }) => {
    const r = result(run as Partial<Run>, run.contentType === 'raid' ? [] : undefined);
    expect(summaryTitle(r)).toBe(title);
    expect(summaryTag(r)).toBe(tag);
  });

  it.each([
    { name: 'timed 3', run: { completed: true, chests: 3 }, text: 'Timed', tone: 'good', stars: [3, 0] },
    { name: 'timed 1', run: { completed: true, chests: 1 }, text: 'Timed', tone: 'good', stars: [1, 2] },
    { name: 'over time', run: { completed: true, chests: 0 }, text: '◷ Over time', tone: 'warn' },
    { name: 'completed without chests', run: { completed: true }, text: '✓ Completed', tone: 'good' },
    { name: 'not completed but chests', run: { completed: false, chests: 2 }, text: '✗ Abandoned', tone: 'bad' },
    { name: 'in progress', run: {}, text: 'In progress', tone: 'info' },
    { name: 'marked abandoned', run: {}, marked: true, text: '✗ Abandoned', tone: 'bad' },
  ] as const)('outcome: $name', ({ run, text, tone, ...rest }) => {
    const badge = summaryBadge(result(run as Partial<Run>), 'marked' in rest ? rest.marked === true : false)!;
    expect([badge.text, badge.tone]).toEqual([text, tone]);
    expect(badge.inProgress).toBe(text === 'In progress');
    if ('stars' in rest) expect([badge.stars?.filled, badge.stars?.dimmed]).toEqual(rest.stars);
  });

  it.each([
    { bosses: [true, true], text: '2/2 bosses', tone: 'good' },
    { bosses: [true, false], text: '1/2 bosses', tone: 'info' },
    { bosses: [false], text: '0/1 boss', tone: 'warn' },
    { bosses: [], text: '0/0 bosses', tone: 'warn' },
  ])('raid badge $text', ({ bosses, text, tone }) => {
    const badge = summaryBadge(result({ contentType: 'raid' }, bosses.map((killed) => ({ killed }))), false)!;
    expect([badge.text, badge.tone]).toEqual([text, tone]);
  });

  it('the synthetic run has no outcome', () => {
    expect(summaryBadge(result({ synthetic: true, completed: true }), false)).toBeNull();
  });

  it.each([
    { run: { completed: true, completionTimeMs: 1_500_000, durationMs: 1_600_000, timerMs: 1_980_000 }, label: 'Key time', text: '25:00 / 33:00' },
    { run: { completed: false, completionTimeMs: 1_500_000, durationMs: 1_600_000 }, label: 'Time', text: '26:40' },
    { run: { durationMs: 4_503_000 }, label: 'Time', text: '75:03' },
    // A whole log without per-record times spans 0 ms; its length is unknown, not zero.
    { run: { contentType: 'other', synthetic: true, durationMs: 0 }, label: 'Time', text: '—' },
    { run: { durationMs: Number.NaN }, label: 'Time', text: '—' },
    { run: { completed: true, completionTimeMs: 1_112_787, durationMs: 0 }, label: 'Key time', text: '18:33' },
  ] as { run: Partial<Run>; label: string; text: string }[])('$label $text', ({ run, label, text }) => {
    expect([summaryTimeLabel(result(run)), summaryTime(result(run))]).toEqual([label, text]);
  });

  it('renders the stars, the deaths in the bad colour and the affixes', () => {
    const { body } = render(RunSummaryCard, {
      props: {
        result: result({ dungeonName: 'Skyreach', keystoneLevel: 7, completed: true, chests: 1, affixes: [10, 999] }),
        deaths: 4,
        affixName: (id: number) => (id === 10 ? 'Fortified' : undefined),
      },
    });
    expect(body).toContain('title="1 of 3 chests"');
    expect(body).toMatch(/★<span class="dim[^"]*">★★<\/span>/);
    expect(body).toMatch(/<dd class="[^"]*\bbad\b[^"]*">4</);
    expect(body).toContain('Fortified');
    expect(body).toContain('affix 999');
    expect(body).toMatch(/<a href="https:\/\/www\.wowhead\.com\/affix=10"[^>]*>Fortified<\/a>/);
    expect(body).not.toContain('Is this run complete?');
  });

  it('renders a stored run whose affix list holds duplicates and non-numbers', () => {
    const stored = result({ dungeonName: 'Skyreach', affixes: [10, 10, 'x', 1.5, null] as unknown as number[] });
    const { body } = render(RunSummaryCard, { props: { result: stored, deaths: 0, affixName: () => 'Fortified' } });
    expect(body.match(/>Fortified</g)).toHaveLength(1);
  });
});

describe('composition card', () => {
  const stats = { primary: 0, stamina: 0, crit: 1234, haste: 0, mastery: 0, versatility: 0, speed: 0, leech: 0, avoidance: 0, armor: 0 };
  const c = (guid: string, specId: number | undefined, itemLevel: number): Combatant => ({ guid, specId, itemLevel, stats, talents: [], gear: [], auras: [] });
  const roster: RosterEntry[] = [
    { guid: 'd1', name: 'Zed', role: 'dps' },
    { guid: 'd2', name: 'Amy', role: 'dps' },
    { guid: 'h', name: 'Hal', role: 'healer' },
    { guid: 't', name: 'Tom', role: 'tank' },
  ];

  it('orders by role, then item level, then name; names fall back to the spec, then "Unknown"', () => {
    const rows = compositionRows([c('d1', 72, 640), c('x', 62, 650), c('d2', 258, 640), c('h', 65, 600), c('t', 73, 630), c('y', undefined, 0)], roster);
    expect(rows.map((r) => r.name)).toEqual(['Tom', 'Hal', 'Amy', 'Zed', 'Arcane', 'Unknown']);
    expect(rows[0].specLabel).toBe('Protection Warrior');
    expect(rows[5].specLabel).toBe('Unknown spec');
  });

  it('counts players and shows nothing without rows', () => {
    expect(compositionTitle(1)).toBe('· 1 player');
    expect(compositionTitle(5)).toBe('· 5 players');
    expect(render(CompositionCard, { props: { combatants: [], roster } }).body).not.toContain('Composition');
    const { body } = render(CompositionCard, { props: { combatants: [c('t', 73, 630)], roster, classColor: () => '#C69B6D' } });
    expect(body).toContain('Composition');
    expect(body).toContain('ILVL');
    expect(body).toContain('1,234');
    expect(body).toContain('#C69B6D');
  });

  it('keeps a cell for a missing item level so the rating columns line up', () => {
    const { body } = render(CompositionCard, { props: { combatants: [c('t', 73, 630), c('h', 65, 0)], roster } });
    const rows = body.split('<li').slice(1);
    expect(rows).toHaveLength(2);
    for (const row of rows) expect(row.match(/class="ilvl\b/g)).toHaveLength(1);
    // Names cut short by the column keep their full text in the tooltip.
    expect(rows[0]).toContain('title="Tom"');
    expect(rows[0]).toContain('title="Protection Warrior"');
  });
});
