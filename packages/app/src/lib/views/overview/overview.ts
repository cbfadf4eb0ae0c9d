// What the Overview shows: highlights, rough patches, the comparison rows, moments and the run's one celebration.
import type { IconName } from '../../icons/icons';
import { activePlayerNames, analyticValue, type RunResult } from '../../analysis/report';
import type { RosterEntry } from '../../analysis/roster';
import type { CelebrationEvent } from '../../celebration/celebration';
import { clockSince, compactNumber, formatClock, isKnownMs, runOutcome } from '../../format/run';
import type { PersonalBest } from '../../settings';
import { downsample, type Comparison as RunComparison, type MetricComparison } from '../../online/run-stats';

type NameOf = (name: string) => string;

export { clockSince, isKnownMs };

export const plural = (n: number, word: string, many = `${word}s`) => (n === 1 ? word : many);

/** Up to 4 names, then " +N" for the rest. */
export function nameList(names: readonly string[], nameOf: NameOf = (n) => n): string {
  const shown = names.slice(0, 4).map(nameOf).join(', ');
  return names.length > 4 ? `${shown} +${names.length - 4}` : shown;
}

export interface Highlight {
  icon: IconName;
  title: string;
  detail: string;
  /** The log time a click seeks to; absent when the highlight is not clickable or its time is unknown. */
  seekMs?: number;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function highlights(result: RunResult | null, roster: readonly RosterEntry[], nameOf: NameOf = (n) => n): Highlight[] {
  const out: Highlight[] = [];
  const rosterNames = new Set(roster.map((p) => p.name));

  const clutch = analyticValue(result, 'utility.clutch');
  const plays = Array.isArray(clutch?.plays) ? clutch.plays : [];
  const saved = (Array.isArray(clutch?.byCaster) ? clutch.byCaster : []).reduce((s, c) => s + num(c?.lifeSaved), 0);
  const first = plays[0];
  if (first) {
    const base = `${nameOf(first.casterName)} — ${first.spellName} on ${nameOf(first.targetName)}`;
    const seek = isKnownMs(first.ms) ? { seekMs: first.ms } : {};
    if (saved > 0) {
      const hp = isKnownMs(first.targetHpFraction) ? ` @ ${Math.round(first.targetHpFraction * 100)}%` : '';
      out.push({ icon: 'heart', title: `${saved} ${plural(saved, 'life', 'lives')} saved`, detail: base + hp, ...seek });
    } else {
      out.push({ icon: 'shield', title: `${plays.length} clutch ${plural(plays.length, 'play')}`, detail: base, ...seek });
    }
  }

  const accountable = analyticValue(result, 'interrupts.accountability')?.players ?? [];
  const perfect = accountable.filter((p) => num(p?.interrupted) > 0 && p.missed === 0);
  if (perfect.length > 0) {
    const n = perfect.reduce((s, p) => s + num(p.interrupted), 0);
    out.push({
      icon: 'swords',
      title: 'Perfect interrupts',
      detail: `${nameList(perfect.map((p) => p.name), nameOf)} — ${n} ${plural(n, 'dangerous cast')} kicked, none missed`,
    });
  }

  const avoidable = analyticValue(result, 'avoidableDamage');
  if (num(avoidable?.totalAvoidable) > 0) {
    const hit = new Set((avoidable?.byUnit ?? []).filter((u) => num(u?.value) > 0).map((u) => u.name));
    const active = activePlayerNames(result);
    const clean = roster.filter((p) => active.has(p.name) && !hit.has(p.name)).map((p) => p.name);
    if (clean.length > 0) {
      out.push({ icon: 'sparkle', title: 'Avoided all mechanics', detail: `${nameList(clean, nameOf)} — took zero avoidable damage` });
    }
  }

  const recap = analyticValue(result, 'deaths.recap');
  if (recap && Array.isArray(recap.deaths) && recap.deaths.length === 0) {
    out.push({ icon: 'dot', title: 'Deathless run', detail: 'nobody hit the floor' });
  }

  const topDps = (analyticValue(result, 'dps.overall')?.bySource ?? []).find((e) => rosterNames.has(e?.name) && num(e.dps) > 0);
  if (topDps) out.push({ icon: 'fire', title: `${compactNumber(num(topDps.dps))} DPS`, detail: `${nameOf(topDps.name)} — top damage` });
  const topHps = (analyticValue(result, 'hps.overall')?.bySource ?? []).find((e) => rosterNames.has(e?.name) && num(e.hps) > 0);
  if (topHps) out.push({ icon: 'plus', title: `${compactNumber(num(topHps.hps))} HPS`, detail: `${nameOf(topHps.name)} — top healing` });
  return out;
}

export interface RoughSpell {
  spellId: number;
  name: string;
  amount: string;
}

export interface RoughPatches {
  heading: string;
  hardestHit: { name: string; amount: string } | null;
  spells: RoughSpell[];
}

export const ROUGH_TEXT =
  'Damage the group ate from mechanics that could’ve been dodged — a common cause of a rough or blown run.';

export function roughPatches(result: RunResult | null): RoughPatches | null {
  const value = analyticValue(result, 'avoidableDamage');
  const total = num(value?.totalAvoidable);
  if (!value || total <= 0) return null;
  const hardest = (value.byUnit ?? []).find((u) => num(u?.value) > 0);
  return {
    heading: `· ${compactNumber(total)} avoidable damage taken`,
    hardestHit: hardest ? { name: hardest.name, amount: compactNumber(hardest.value) } : null,
    spells: (value.bySpell ?? []).slice(0, 4).map((s) => ({ spellId: s.id, name: s.name, amount: compactNumber(num(s.value)) })),
  };
}

// ---- comparison with other runs ----

// The service's comparison, shape-checked by its client before it reaches here.
export type { Comparison as RunComparison, EncounterTimingRow, MetricComparison } from '../../online/run-stats';
export interface CompareRow {
  label: string;
  you: string;
  median: string;
  /** The bar's fill in percent and the words after it ("faster than 62%"); deaths have no bar. */
  bar: number | null;
  verdict: string;
  good: boolean;
}

const isMetric = (m: unknown): m is MetricComparison =>
  !!m && typeof m === 'object' && isKnownMs((m as MetricComparison).you) && isKnownMs((m as MetricComparison).median);

export function comparisonHeading(c: RunComparison): string {
  const vs = num(c.sampleSize) > 0 ? ` · vs ${c.sampleSize} other ${plural(c.sampleSize, 'run')}` : '';
  return `· ${c.dungeon} +${c.keyLevel}${vs}`;
}

export function comparisonRows(c: RunComparison | null | undefined): CompareRow[] {
  if (!c) return [];
  const rows: CompareRow[] = [];
  const metric = (label: string, m: MetricComparison | undefined, fmt: (n: number) => string, word: string) => {
    if (!isMetric(m)) return;
    const pct = num(m.betterThanPct);
    rows.push({ label, you: fmt(m.you), median: `median ${fmt(m.median)}`, bar: Math.max(0, Math.min(100, pct)), verdict: `${word} than ${Math.round(pct)}%`, good: pct >= 50 });
  };
  metric('Time', c.duration, formatClock, 'faster');
  metric('Raid DPS', c.raidDps, compactNumber, 'higher');
  metric('Raid HPS', c.raidHps, compactNumber, 'higher');
  metric('Your spec DPS', c.spec, compactNumber, 'higher');
  const d = c.deaths;
  if (d && isKnownMs(d.you) && isKnownMs(d.median)) {
    const good = d.you <= d.median;
    rows.push({ label: 'Deaths', you: String(d.you), median: `median ${d.median}`, bar: null, verdict: good ? 'at or below average' : 'above average', good });
  }
  return rows;
}

export interface TimingBar {
  name: string;
  heat: number[];
  tickPct: number;
  tickTitle: string;
  barLeftPct: number;
  barWidthPct: number;
  barTitle: string;
  times: string;
}

/** The narrowest bar drawn, in percent of the axis. */
export const MIN_BAR_PCT = 0.6;
/** The narrowest heat cell drawn, in pixels: a longer heat list is averaged down to the strip's width. */
export const HEAT_CELL_PX = 2;
/** Cells drawn before the strip's width is known. */
export const HEAT_CELLS_UNMEASURED = 120;

/** The heat cells of a strip `widthPx` wide (0 before it is measured). */
export function heatCells(heat: readonly number[], widthPx: number): number[] {
  const most = widthPx > 0 ? Math.floor(widthPx / HEAT_CELL_PX) : HEAT_CELLS_UNMEASURED;
  return downsample(heat, most);
}

const pctText = (n: number) => `${Math.round(n * 1000) / 1000}%`;

/**
 * The strip's heat as one background: a cell per equal part of the width, each the heat colour at the cell's
 * opacity, with hard edges. One element per strip however many cells it has. Empty for no heat.
 */
export function heatBackground(heat: readonly number[], widthPx: number): string {
  const cells = heatCells(heat, widthPx);
  if (cells.length === 0) return '';
  const n = cells.length;
  const stops = cells.map((h, i) => `rgba(78, 161, 255, ${Math.round(h * 1000) / 1000}) ${pctText((i * 100) / n)} ${pctText(((i + 1) * 100) / n)}`);
  return `linear-gradient(to right, ${stops.join(', ')})`;
}

export function timingBars(c: RunComparison | null | undefined): TimingBar[] {
  const enc = c?.encounters;
  if (!enc || !Array.isArray(enc.rows)) return [];
  const axis = num(enc.axisMs) > 0 ? enc.axisMs : 1;
  // Placed on the strip: a time past the axis sits at its end.
  const pct = (ms: number) => Math.max(0, Math.min(100, (num(ms) / axis) * 100));
  return enc.rows.map((r) => {
    const times = `${formatClock(r.youStartMs)}–${formatClock(r.youEndMs)}`;
    return {
      name: r.name,
      heat: Array.isArray(r.heat) ? r.heat.map((h) => Math.max(0, Math.min(1, num(h)))) : [],
      tickPct: pct(r.medianStartMs),
      tickTitle: `median start ${formatClock(r.medianStartMs)}`,
      barLeftPct: pct(r.youStartMs),
      barWidthPct: Math.max(MIN_BAR_PCT, pct(num(r.youEndMs) - num(r.youStartMs))),
      barTitle: `you: ${times}`,
      times,
    };
  });
}

// ---- moments ----

export interface Moment {
  kind: 'boss' | 'death';
  /** Log time, or null when the log gives none. */
  ms: number | null;
  clock: string;
  label: string;
  outcome: 'kill' | 'wipe' | null;
  detail: string | null;
  seekLabel: string;
}

export function moments(result: RunResult | null, nameOf: NameOf = (n) => n): Moment[] {
  if (!result) return [];
  const first = result.firstMs;
  const list: Moment[] = [];
  for (const s of Array.isArray(result.segments) ? result.segments : []) {
    const seg = s?.segment;
    if (seg?.kind !== 'encounter') continue;
    const label = seg.name || 'Boss';
    const ms = isKnownMs(seg.startMs) ? seg.startMs : null;
    const outcome = seg.success === true ? 'kill' : seg.success === false ? 'wipe' : null;
    list.push({ kind: 'boss', ms, clock: clockSince(ms, first), label, outcome, detail: null, seekLabel: `pull: ${label}` });
  }
  for (const d of analyticValue(result, 'deaths.recap')?.deaths ?? []) {
    const label = nameOf(d.name);
    const ms = isKnownMs(d.tsMs) ? d.tsMs : null;
    list.push({ kind: 'death', ms, clock: clockSince(ms, first), label, outcome: null, detail: d.killingBlowName || 'unknown', seekLabel: `death: ${label}` });
  }
  // Untimed moments keep their list order after the timed ones (the sort is stable).
  return list.sort((a, b) => (a.ms === null ? (b.ms === null ? 0 : 1) : b.ms === null ? -1 : a.ms - b.ms));
}

export const NO_MOMENTS = 'No bosses or deaths logged. Open the Deep Dive drawer to scrub the replay.';

// ---- the run's one celebration ----

export interface CelebrationRecords {
  celebrationSound: boolean;
  hasCelebrated(hash: string): boolean;
  markCelebrated(hash: string): void;
  recordPersonalBest(key: string, best: PersonalBest): boolean;
}

export function personalBestKey(run: RunResult['run']): string {
  if (run.challengeModeId !== undefined) return `cm:${run.challengeModeId}`;
  if (run.mapId !== undefined) return `map:${run.mapId}`;
  return `name:${run.dungeonName ?? 'unknown'}`;
}

/** Decides and records the run's celebration; null when it has none or had it already. */
export function celebrationFor(
  result: RunResult,
  hash: string,
  markedAbandoned: boolean,
  records: CelebrationRecords,
): CelebrationEvent | null {
  if (records.hasCelebrated(hash)) return null;
  const { run } = result;
  const { outcome, stars } = runOutcome(run, markedAbandoned);
  if (outcome === 'timed') {
    records.markCelebrated(hash);
    const best: PersonalBest = { keyLevel: run.keystoneLevel ?? 0, stars, timeMs: run.completionTimeMs ?? 0 };
    const isNew = records.recordPersonalBest(personalBestKey(run), best);
    const label = isNew && run.keystoneLevel !== undefined ? `${run.dungeonName ?? 'Dungeon'} +${run.keystoneLevel}` : '';
    return { kind: isNew ? 'pb' : 'timed', stars, label };
  }
  const killed = run.contentType === 'raid' ? (result.bosses ?? []).filter((b) => b?.killed) : [];
  if (killed.length > 0) {
    records.markCelebrated(hash);
    const label = killed.length === 1 ? killed[0]!.name : `${killed.length} bosses down`;
    return { kind: 'kill', stars: 0, label };
  }
  return null;
}
