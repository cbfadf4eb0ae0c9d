// The review views' own figures on real logs, against what the logs' lines say.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { RunReport, RunResult } from '../analysis/report';
import { REAL_LOG_TIMEOUT_MS, realBytes, textLines, type TextLine } from '../analysis/testing/real-text';
import { formatClock } from '../format/run';
import { moments } from './overview/overview';
import { tankCard, utilityCard } from './role/role';
import { coreAvailable, sharedReportOf } from './testing/report';
import {
  FREEHOLD, ICECROWN, RAID_DIR, ULDAMAN_DATED, countBySourcePlayer, damageTakenByPlayer, joinedRaidPulls, realLogsPresent, textMoments,
} from './testing/real-logs';

const skip = !realLogsPresent() ? 'real logs not found' : !coreAvailable() ? 'the wasm parser is not built' : '';
if (skip) console.warn(`skipping the review views on real logs: ${skip}`);

interface Case {
  lines: TextLine[];
  report: RunReport;
  run: RunResult;
}

/** The lines of the key itself: from its start line to its end line. */
function keyLines(lines: TextLine[]): TextLine[] {
  const from = lines.findIndex((l) => l.fields[0] === 'CHALLENGE_MODE_START');
  const to = lines.findIndex((l) => l.fields[0] === 'CHALLENGE_MODE_END');
  return lines.slice(from, to + 1);
}

async function load(files: string[], bytes: Uint8Array, pick: (r: RunResult) => boolean): Promise<Case> {
  const report = await sharedReportOf(files, () => bytes);
  const run = report.runs.find(pick);
  if (!run) throw new Error(`no such run among ${report.runs.map((r) => r.run.dungeonName ?? r.run.contentType)}`);
  return { lines: textLines(bytes), report, run };
}

function rosterCounts(counts: Map<string, number>, run: RunResult): Record<string, number> {
  const names = new Set(run.roster.map((p) => p.name));
  return Object.fromEntries([...counts].filter(([n]) => names.has(n)).sort(([a], [b]) => a.localeCompare(b)));
}

function barCounts(run: RunResult, title: string): Record<string, number> {
  const bars = utilityCard(run, run.roster)?.sections.find((s) => s.title === title)?.bars ?? [];
  return Object.fromEntries(bars.map((b) => [b.name, b.value]).sort(([a], [b]) => String(a).localeCompare(String(b))));
}

describe.skipIf(skip !== '')('review views on real logs', () => {
  const cases: Record<string, Case> = {};
  beforeAll(async () => {
    cases.uldaman = await load([ULDAMAN_DATED], realBytes(ULDAMAN_DATED), (r) => r.run.dungeonName?.startsWith('Uldaman') === true);
    cases.freehold = await load([FREEHOLD], realBytes(FREEHOLD), (r) => r.run.dungeonName === 'Freehold');
    cases.icecrown = await load([ICECROWN], realBytes(ICECROWN), () => true);
    const pulls = readdirSync(RAID_DIR).filter((f) => f.endsWith('.log.gz')).map((f) => join(RAID_DIR, f));
    expect(pulls).toHaveLength(7);
    cases.raid = await load(pulls, joinedRaidPulls(pulls), (r) => r.run.contentType === 'raid');
  }, REAL_LOG_TIMEOUT_MS);

  it.each([
    ['uldaman', true],
    ['raid', false],
  ])('%s: moments are the boss pulls and player deaths of the lines, at m:ss from the run’s first line', (name, key) => {
    const { lines, run } = cases[name]!;
    const span = key ? keyLines(lines) : lines;
    const first = span[0]!.ms;
    const fromText = textMoments(span).map((m) => [m.kind, m.label, m.outcome ?? null, formatClock(m.ms - first)]);
    const shown = moments(run).map((m) => [m.kind, m.label, m.outcome, m.clock]);
    expect(shown).toEqual(fromText);
    // Every moment has a time and seeks there.
    expect(moments(run).every((m) => m.ms !== null)).toBe(true);
  });

  it('the Uldaman key holds its six pulls (five kills, one wipe)', () => {
    const bosses = moments(cases.uldaman!.run).filter((m) => m.kind === 'boss');
    expect(bosses.map((m) => m.outcome).sort()).toEqual(['kill', 'kill', 'kill', 'kill', 'kill', 'wipe']);
  });

  it('the raid pulls make one raid run whose moments are its seven pulls and deaths', () => {
    const raidRuns = cases.raid!.report.runs.filter((r) => r.run.contentType === 'raid');
    expect(raidRuns).toHaveLength(1);
    expect(moments(cases.raid!.run).filter((m) => m.kind === 'boss')).toHaveLength(7);
  });

  it('the untouched key: the same moments, every time "—", bosses then deaths each in line order', () => {
    const { lines, run } = cases.freehold!;
    const fromText = textMoments(keyLines(lines));
    const shown = moments(run);
    const inListOrder = [...fromText.filter((m) => m.kind === 'boss'), ...fromText.filter((m) => m.kind === 'death')];
    expect(shown.map((m) => [m.kind, m.label])).toEqual(inListOrder.map((m) => [m.kind, m.label]));
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.every((m) => m.clock === '—' && m.ms === null)).toBe(true);
  });

  it.each(['uldaman', 'freehold', 'raid'])('%s: kicks and dispels per player are the lines’ interrupts and dispels by source', (name) => {
    const { lines, run } = cases[name]!;
    const span = name === 'raid' ? lines : keyLines(lines);
    expect(barCounts(run, 'Interrupts')).toEqual(rosterCounts(countBySourcePlayer(span, 'SPELL_INTERRUPT'), run));
    expect(barCounts(run, 'Dispels')).toEqual(rosterCounts(countBySourcePlayer(span, 'SPELL_DISPEL'), run));
  });

  it.each(['uldaman', 'freehold', 'raid', 'icecrown'])('%s: the tank card’s damage taken holds every player, as the lines give it', (name) => {
    const { lines, run } = cases[name]!;
    const bars = tankCard(run, run.roster)?.taken ?? [];
    const taken = new Map([...damageTakenByPlayer(lines, run.run.startIdx, run.run.endIdx)].filter(([, v]) => v > 0));
    expect(Object.fromEntries(bars.map((b) => [b.name, b.value]).sort(([a], [b]) => String(a).localeCompare(String(b))))).toEqual(rosterCounts(taken, run));
    expect(bars.length).toBe(run.roster.length);
    // Fifty enemies outrank the legacy raid's one player, who still has a bar.
    if (name === 'icecrown') expect(bars.map((b) => b.value)).toEqual([14390]);
  });
});
