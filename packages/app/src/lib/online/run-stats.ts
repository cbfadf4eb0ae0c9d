// Anonymous run statistics: one Mythic+ run turned into a record of spec ids and figures (never a name),
// posted without a bearer; the service answers how the run compares with others.
import type { AnalyticResult } from '../analysis/analytics/types';
import type { RunReport, RunResult } from '../analysis/report';
import { runOutcome } from '../format/run';
import { runHash } from '../history/run-hash';
import { specInfo } from '../specs';
import { Backend, attempt, errorText, isRecord, type BackendOptions, type Failure } from './conventions';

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

function readMetric(v: unknown): MetricComparison | undefined {
  if (!isRecord(v) || !isNumber(v.you) || !isNumber(v.median) || !isNumber(v.betterThanPct)) return undefined;
  return { you: v.you, median: v.median, betterThanPct: v.betterThanPct };
}

function readTimingRow(v: unknown): EncounterTimingRow | null {
  if (!isRecord(v) || typeof v.name !== 'string' || !Array.isArray(v.heat) || !v.heat.every(isNumber)) return null;
  if (!isNumber(v.medianStartMs) || !isNumber(v.youStartMs) || !isNumber(v.youEndMs)) return null;
  return { name: v.name, heat: v.heat, medianStartMs: v.medianStartMs, youStartMs: v.youStartMs, youEndMs: v.youEndMs };
}

/**
 * The service's comparison, checked: without its heading fields there is none; a part of the wrong shape
 * is left out (a bad timing row alone), so what the Overview gets always holds what it reads.
 */
export function readComparison(v: unknown): Comparison | null {
  if (!isRecord(v) || !isNumber(v.sampleSize) || typeof v.dungeon !== 'string' || !isNumber(v.keyLevel)) return null;
  const out: Comparison = { sampleSize: v.sampleSize, dungeon: v.dungeon, keyLevel: v.keyLevel };
  for (const key of ['duration', 'raidDps', 'raidHps', 'spec'] as const) {
    const m = readMetric(v[key]);
    if (m) out[key] = m;
  }
  if (isRecord(v.deaths) && isNumber(v.deaths.you) && isNumber(v.deaths.median)) out.deaths = { you: v.deaths.you, median: v.deaths.median };
  const enc = v.encounters;
  if (isRecord(enc) && Array.isArray(enc.rows) && isNumber(enc.axisMs) && isNumber(enc.sampleSize)) {
    const rows = enc.rows.map(readTimingRow).filter((r): r is EncounterTimingRow => r !== null);
    out.encounters = { rows, axisMs: enc.axisMs, sampleSize: enc.sampleSize };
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
      if (!answer.ok) return { ok: false, error: `HTTP ${answer.status}` };
      let body: unknown = null;
      try {
        body = await answer.json();
      } catch (err) {
        return { ok: false, error: `run stats: the answer is not JSON (${errorText(err)})` };
      }
      const comparison = isRecord(body) ? readComparison(body.comparison) : null;
      return { ok: true, comparison };
    });
  }
}
