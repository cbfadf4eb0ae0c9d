// Anonymous run statistics: one Mythic+ run turned into a record of spec ids and figures (never a name),
// posted without a bearer; the service answers how the run compares with others.
import type { AnalyticResult } from '../analysis/analytics/types';
import type { RunReport, RunResult } from '../analysis/report';
import { runOutcome } from '../format/run';
import { runHash } from '../history/run-hash';
import { specInfo } from '../specs';
import { ANSWER_CAPS, Backend, attempt, isRecord, listUpTo, numberIn, shownText, wholeIn, type BackendOptions, type Failure } from './conventions';

export interface StatsPlayer {
  specId: number;
  dps: number;
  hps: number;
  className?: string;
  specName?: string;
}

export interface StatsEncounter {
  name: string;
  startMs: number;
  endMs: number;
  players?: StatsPlayer[];
}

export interface RunStatsRecord {
  runHash: string;
  dungeon: string;
  keyLevel: number;
  completed: boolean;
  timed: boolean;
  durationMs: number;
  deaths: number;
  raidDps: number;
  raidHps: number;
  totalEvents: number;
  appVersion: string;
  players?: StatsPlayer[];
  encounters?: StatsEncounter[];
  ownerSpecId?: number;
  ownerDps?: number;
  ownerHps?: number;
}

export interface MetricComparison {
  you: number;
  median: number;
  betterThanPct: number;
}

export interface EncounterTimingRow {
  name: string;
  heat: number[];
  medianStartMs: number;
  youStartMs: number;
  youEndMs: number;
}

/** The comparison the service answers, as the Overview shows it. */
export interface Comparison {
  sampleSize: number;
  dungeon: string;
  keyLevel: number;
  duration?: MetricComparison;
  raidDps?: MetricComparison;
  raidHps?: MetricComparison;
  spec?: MetricComparison;
  deaths?: { you: number; median: number };
  encounters?: { rows: EncounterTimingRow[]; axisMs: number; sampleSize: number };
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// Bounds of a comparison as the Overview draws it. The figures are far past any real run (no key lasts a
// day, no group deals a billion a second), so only a broken or hostile answer meets them.
/** Timing rows kept: a route has a handful of bosses. */
export const COMPARISON_ROWS_MAX = 32;
/** Heat values kept per row: a longer list is averaged down to this many, and the bar draws fewer still. */
export const HEAT_MAX = 1000;
const DAY_MS = 86_400_000;
const RATE_MAX = 1e9;
const SAMPLE_MAX = 1e9;
const KEY_LEVEL_MAX = 100;
const DEATHS_MAX = 10_000;
const NAME_MAX = 64;

/** `values` averaged down to at most `max` values, each the mean of an equal run of neighbours. */
export function downsample(values: readonly number[], max: number): number[] {
  const n = values.length;
  const m = Math.max(1, Math.floor(max));
  if (n <= m) return [...values];
  const out = new Array<number>(m);
  for (let i = 0; i < m; i++) {
    const from = Math.floor((i * n) / m);
    const to = Math.floor(((i + 1) * n) / m);
    let sum = 0;
    for (let k = from; k < to; k++) sum += values[k]!;
    out[i] = sum / (to - from);
  }
  return out;
}

function readMetric(v: unknown, most: number): MetricComparison | undefined {
  if (!isRecord(v)) return undefined;
  const you = numberIn(v.you, 0, most);
  const median = numberIn(v.median, 0, most);
  const betterThanPct = numberIn(v.betterThanPct, 0, 100);
  return you === undefined || median === undefined || betterThanPct === undefined ? undefined : { you, median, betterThanPct };
}

function readTimingRow(v: unknown, axisMs: number): EncounterTimingRow | null {
  if (!isRecord(v) || !Array.isArray(v.heat)) return null;
  const name = shownText(v.name, NAME_MAX);
  const medianStartMs = numberIn(v.medianStartMs, 0, axisMs);
  const youStartMs = numberIn(v.youStartMs, 0, DAY_MS);
  const youEndMs = youStartMs === undefined ? undefined : numberIn(v.youEndMs, youStartMs, DAY_MS);
  if (name === undefined || medianStartMs === undefined || youStartMs === undefined || youEndMs === undefined) return null;
  if (!v.heat.every(isNumber)) return null;
  // Opacities: anything past the ends is the end.
  const heat = downsample(v.heat as number[], HEAT_MAX).map((h) => Math.max(0, Math.min(1, h)));
  return { name, heat, medianStartMs, youStartMs, youEndMs };
}

/**
 * The service's comparison, checked: without its dungeon and key level there is none; a metric, the deaths
 * or a timing row with a figure of the wrong type or out of range is left out, a wrong sample size reads as
 * none, and the rows and their heat lists are bounded, so what the Overview gets always holds what it draws.
 */
export function readComparison(v: unknown): Comparison | null {
  if (!isRecord(v)) return null;
  const dungeon = shownText(v.dungeon, NAME_MAX);
  const keyLevel = wholeIn(v.keyLevel, 0, KEY_LEVEL_MAX);
  if (dungeon === undefined || keyLevel === undefined) return null;
  const out: Comparison = { sampleSize: wholeIn(v.sampleSize, 0, SAMPLE_MAX) ?? 0, dungeon, keyLevel };
  const most = { duration: DAY_MS, raidDps: RATE_MAX, raidHps: RATE_MAX, spec: RATE_MAX } as const;
  for (const key of ['duration', 'raidDps', 'raidHps', 'spec'] as const) {
    const m = readMetric(v[key], most[key]);
    if (m) out[key] = m;
  }
  if (isRecord(v.deaths)) {
    const you = numberIn(v.deaths.you, 0, DEATHS_MAX);
    const median = numberIn(v.deaths.median, 0, DEATHS_MAX);
    if (you !== undefined && median !== undefined) out.deaths = { you, median };
  }
  const enc = v.encounters;
  const axisMs = isRecord(enc) ? numberIn(enc.axisMs, 1, DAY_MS) : undefined;
  const rows = isRecord(enc) ? listUpTo(enc.rows, COMPARISON_ROWS_MAX) : undefined;
  if (isRecord(enc) && rows && axisMs !== undefined) {
    out.encounters = {
      rows: rows.map((r) => readTimingRow(r, axisMs)).filter((r): r is EncounterTimingRow => r !== null),
      axisMs,
      sampleSize: wholeIn(enc.sampleSize, 0, SAMPLE_MAX) ?? 0,
    };
  }
  return out;
}

export type SendStatsResult = { ok: true; comparison: Comparison | null } | Failure;

interface SourceEntry {
  id?: number;
  name?: string;
  dps?: number;
  hps?: number;
}

function valueOf(results: readonly AnalyticResult[] | undefined, id: string): Record<string, unknown> | null {
  const entry = Array.isArray(results) ? results.find((r) => r?.id === id) : undefined;
  return entry && isRecord(entry.value) ? entry.value : null;
}

function sources(value: Record<string, unknown> | null): SourceEntry[] {
  return Array.isArray(value?.bySource) ? (value.bySource as SourceEntry[]) : [];
}

const round = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? Math.round(n) : 0);

/** Players of a damage/healing pair, as spec ids: damage order first, then healers who did no damage. */
export function playerList(
  dpsValue: Record<string, unknown> | null,
  hpsValue: Record<string, unknown> | null,
  specByName: ReadonlyMap<string, number>,
): StatsPlayer[] {
  const heals = sources(hpsValue);
  const out: StatsPlayer[] = [];
  const listed = new Set<string>();
  for (const d of sources(dpsValue)) {
    const specId = d.name !== undefined ? specByName.get(d.name) : undefined;
    if (specId === undefined || d.name === undefined) continue;
    const h = heals.find((x) => x.name === d.name);
    out.push({ specId, dps: round(d.dps), hps: h ? round(h.hps) : 0 });
    listed.add(d.name);
  }
  for (const h of heals) {
    if (h.name === undefined || listed.has(h.name)) continue;
    const specId = specByName.get(h.name);
    if (specId === undefined) continue;
    out.push({ specId, dps: 0, hps: round(h.hps) });
    listed.add(h.name);
  }
  return out;
}

/** The statistics record of one run, or null for a synthetic, abandoned, unfinished or untimed run. */
export function buildRunStats(
  result: RunResult,
  report: Pick<RunReport, 'owner' | 'roster'>,
  anonymize: boolean,
  appVersion: string,
): RunStatsRecord | null {
  const run = result.run;
  if (run.synthetic) return null;
  const { outcome } = runOutcome(run);
  if (outcome !== 'timed' && outcome !== 'over-time' && outcome !== 'completed') return null;
  // A run without times (a log without years) has no rates or encounter times: they would go out as false zeros.
  const first = result.firstMs;
  if (!isNumber(first) || !isNumber(result.lastMs) || !isNumber(run.durationMs)) return null;

  const specByName = new Map<string, number>();
  for (const r of result.roster ?? []) if (r.name && typeof r.specId === 'number') specByName.set(r.name, r.specId);

  const dps = valueOf(result.overall, 'dps.overall');
  const hps = valueOf(result.overall, 'hps.overall');
  const recap = valueOf(result.overall, 'deaths.recap');
  const completed = run.completed === true;
  const record: RunStatsRecord = {
    runHash: runHash(result),
    dungeon: run.dungeonName ?? 'Unknown',
    keyLevel: run.keystoneLevel ?? 0,
    completed,
    timed: (run.chests ?? 0) >= 1,
    durationMs: completed && run.completionTimeMs ? run.completionTimeMs : run.durationMs,
    deaths: Array.isArray(recap?.deaths) ? recap.deaths.length : 0,
    raidDps: round(dps?.raidDps),
    raidHps: round(hps?.raidHps),
    totalEvents: result.totalEvents,
    appVersion,
  };

  const players = playerList(dps, hps, specByName).map((p) => {
    const info = specInfo(p.specId);
    return info ? { ...p, className: info.className, specName: info.specName } : p;
  });
  if (players.length) record.players = players;

  const encounters = (result.segments ?? [])
    .flatMap((s) => {
      const { kind, startMs, endMs } = s.segment;
      return kind === 'encounter' && isNumber(startMs) && isNumber(endMs) ? [{ s, startMs, endMs }] : [];
    })
    .sort((a, b) => a.startMs - b.startMs)
    .map(({ s, startMs, endMs }) => {
      const e: StatsEncounter = {
        name: s.segment.name || 'Boss',
        startMs: startMs - first,
        endMs: endMs - first,
      };
      const list = playerList(valueOf(s.results, 'dps.overall'), valueOf(s.results, 'hps.overall'), specByName);
      if (list.length) e.players = list;
      return e;
    });
  if (encounters.length) record.encounters = encounters;

  const owner = report.owner;
  if (!anonymize && owner) {
    const entry = (report.roster ?? []).find((r) => r.guid === owner.guid);
    if (entry && typeof entry.specId === 'number') record.ownerSpecId = entry.specId;
    const ownDps = round(sources(dps).find((s) => s.id === owner.unitId)?.dps);
    if (ownDps > 0) record.ownerDps = ownDps;
    const ownHps = round(sources(hps).find((s) => s.id === owner.unitId)?.hps);
    if (ownHps > 0) record.ownerHps = ownHps;
  }
  return record;
}

export class RunStatsClient {
  private readonly backend: Backend;
  constructor(options: BackendOptions = {}) {
    this.backend = new Backend(options);
  }

  /** Posts a record (always sent: to the page's own origin when no API base is set). */
  async sendRunStats(record: RunStatsRecord): Promise<SendStatsResult> {
    return attempt(async () => {
      const answer = await this.backend.request('POST', '/api/run-stats', { json: record });
      if (!answer.ok) {
        void answer.body?.cancel().catch(() => {});
        return { ok: false, error: `HTTP ${answer.status}` };
      }
      const body = await this.backend.readJson(answer, 'run stats', ANSWER_CAPS.comparison);
      const comparison = isRecord(body) ? readComparison(body.comparison) : null;
      return { ok: true, comparison };
    });
  }
}
