// Shared by the real-log tests of custom metrics: a plain reader of the logs' text, and the parse
// worker driven as the page drives it.
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from 'vitest';
import { AnalyticsRegistry } from '../../analysis/analytics/registry';
import { EMBEDDED_MECHANICS } from '../../analysis/mechanics';
import { CORE_MISSING, coreAvailable, loadCore } from '../../analysis/testing';
import type { FromWorker, RunReport } from '../../workers/messages';
import { defaultExtensions } from '../../workers/parse/extensions';
import { ParseWorker } from '../../workers/parse/handler';
import type { CoreExports } from '../../workers/parse/pipeline';
import type { MetricsReport } from '../evaluate';

export const REAL = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../../../../../shared/testdata/real');
export const list = (dir: string) =>
  existsSync(join(REAL, dir)) ? readdirSync(join(REAL, dir)).filter((f) => f.endsWith('.gz')).map((f) => join(dir, f)) : [];
export const skipReason = !existsSync(REAL) ? `real logs not found at ${REAL}` : !coreAvailable() ? CORE_MISSING : '';

const DAMAGE = new Set(['SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'SPELL_BUILDING_DAMAGE', 'RANGE_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'ENVIRONMENTAL_DAMAGE', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT']);
export const IDLE_S = 10;
export { REAL_LOG_TIMEOUT_MS } from '../../analysis/testing/real-text';
export const MIN_TARGETS = 3;

// ---------------------------------------------------------------------------------------------
// The plain reader: a line is "M/D/YYYY HH:MM:SS.ffff  EVENT,fields"; quoted fields may hold commas.

export interface Line {
  ms: number;
  f: string[];
}

/** The first `max` comma-separated fields; a quoted field may hold commas and quotes written "" or \". */
function split(text: string, max: number): string[] {
  const out: string[] = [];
  let k = 0;
  while (out.length < max && k <= text.length) {
    if (text[k] === '"') {
      let end = k + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      while (text[end + 1] === '"') {
        end += 2;
        while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      }
      out.push(text.slice(k + 1, end));
      k = end + 2;
    } else {
      let end = text.indexOf(',', k);
      if (end < 0) end = text.length;
      out.push(text.slice(k, end));
      k = end + 1;
    }
  }
  return out;
}

const WANTED = /^(SPELL_AURA_|SPELL_CAST_SUCCESS|SPELL_DAMAGE|SPELL_PERIODIC_DAMAGE|SPELL_BUILDING_DAMAGE|RANGE_DAMAGE|SWING_DAMAGE|ENVIRONMENTAL_DAMAGE|DAMAGE_)/;

/** Every line with its time; the fields only of the events the checks read (the rest keep their name). */
export function readLines(text: string): Line[] {
  const out: Line[] = [];
  const secondOf = new Map<string, number>();
  for (const raw of text.split('\n')) {
    const line = raw.replace(/\r$/, '');
    if (line.trim() === '') continue;
    const m = /^(\d+)\/(\d+)\/(\d+) (\d+):(\d+):(\d+)\.(\d+)\S*\s\s/.exec(line);
    if (!m) throw new Error(`unexpected line: ${line.slice(0, 80)}`);
    const [head, mo, d, y, h, mi, s, frac] = m;
    const key = `${y} ${mo} ${d} ${h} ${mi} ${s}`;
    let second = secondOf.get(key);
    if (second === undefined) secondOf.set(key, (second = Date.UTC(+y!, +mo! - 1, +d!, +h!, +mi!, +s!)));
    const rest = line.slice(head.length);
    const f = WANTED.test(rest) ? split(rest, 13) : [rest.slice(0, rest.indexOf(','))];
    out.push({ ms: second + Number(`0.${frac}`) * 1000, f });
  }
  return out;
}

export type Span = [name: string, startMs: number, endMs: number, detail: string | null];

const isPlayer = (guid: string | undefined) => guid?.startsWith('Player-') ?? false;
export const first = <K>(m: Map<K, number>) => [...m].sort((a, b) => b[1] - a[1] || String(a[0]).localeCompare(String(b[0])))[0]?.[0];
const bump = <K>(m: Map<K, number>, k: K) => m.set(k, (m.get(k) ?? 0) + 1);

/** The buff on players applied most often that never stacks nor refreshes. */
export function pickBuff(lines: Line[]): string | undefined {
  const applied = new Map<string, number>();
  const other = new Set<string>();
  for (const { f } of lines) {
    if (!f[0]!.startsWith('SPELL_AURA_') || f[12] !== 'BUFF' || !isPlayer(f[5])) continue;
    if (f[0] === 'SPELL_AURA_APPLIED') bump(applied, f[9]!);
    else if (f[0] !== 'SPELL_AURA_REMOVED') other.add(f[9]!);
  }
  return first(new Map([...applied].filter(([id]) => !other.has(id))));
}

/** Applied → removed per player; still open at the end, to the last line's time. */
export function buffSpans(lines: Line[], spell: string, endMs: number): Span[] {
  const open = new Map<string, number>();
  const out: Span[] = [];
  const names = new Map<string, string>();
  for (const { ms, f } of lines) {
    if (f[9] !== spell || !isPlayer(f[5]) || f[12] !== 'BUFF') continue;
    names.set(f[5]!, f[6]!);
    if (f[0] === 'SPELL_AURA_APPLIED' && !open.has(f[5]!)) open.set(f[5]!, ms);
    else if (f[0] === 'SPELL_AURA_REMOVED' && open.has(f[5]!)) {
      out.push([f[6]!, open.get(f[5]!)!, ms, null]);
      open.delete(f[5]!);
    }
  }
  for (const [guid, ms] of open) out.push([names.get(guid)!, ms, endMs, null]);
  // Applied and removed in the same millisecond is no window.
  return out.filter((s) => s[2] > s[1]);
}

export function playerCasts(lines: Line[]): Map<string, { ms: number; guid: string; name: string }[]> {
  const out = new Map<string, { ms: number; guid: string; name: string }[]>();
  for (const { ms, f } of lines) {
    if (f[0] !== 'SPELL_CAST_SUCCESS' || !isPlayer(f[1])) continue;
    let l = out.get(f[9]!);
    if (!l) out.set(f[9]!, (l = []));
    l.push({ ms, guid: f[1]!, name: f[2]! });
  }
  return out;
}

/** Idle gaps of at least IDLE_S between a caster's casts, and from the start and to the end. */
export function idleSpans(casts: { ms: number; guid: string; name: string }[], startMs: number, endMs: number, cooldownMs: number): Span[] {
  const per = new Map<string, { name: string; times: number[] }>();
  for (const c of casts) {
    const p = per.get(c.guid) ?? { name: c.name, times: [] };
    p.times.push(c.ms);
    per.set(c.guid, p);
  }
  const out: Span[] = [];
  for (const { name, times } of per.values()) {
    // Ready at the start, then a cooldown after each cast.
    const ready = [startMs, ...times.map((t) => t + cooldownMs)];
    const next = [...times, endMs];
    for (let k = 0; k < next.length; k++) {
      if (next[k]! - ready[k]! >= IDLE_S * 1000 && next[k]! > ready[k]!) out.push([name, ready[k]!, next[k]!, 'available, unused']);
    }
  }
  return out;
}

/** A spell cast by players whose every damage line comes from a player: the one cast most. */
export function pickAreaSpell(lines: Line[], casts: Map<string, unknown[]>): string | undefined {
  const byOthers = new Set<string>();
  const hit = new Set<string>();
  for (const { f } of lines) {
    if (!DAMAGE.has(f[0]!)) continue;
    if (isPlayer(f[1])) hit.add(f[9]!);
    else byOthers.add(f[9]!);
  }
  return first(new Map([...casts].filter(([id]) => hit.has(id) && !byOthers.has(id)).map(([id, l]) => [id, l.length])));
}

export function shortSpans(lines: Line[], spell: string, casts: { ms: number; guid: string; name: string }[], endMs: number): Span[] {
  const hits = lines.filter(({ f }) => DAMAGE.has(f[0]!) && f[9] === spell && f[5] !== '0000000000000000' && !isPlayer(f[5]));
  const out: Span[] = [];
  for (const c of casts) {
    const targets = new Set(hits.filter((h) => h.f[1] === c.guid && h.ms >= c.ms && h.ms <= c.ms + 1000).map((h) => h.f[5]));
    if (targets.size < MIN_TARGETS) out.push([c.name, c.ms, Math.min(c.ms + 1000, endMs), `hit ${targets.size} (<${MIN_TARGETS})`]);
  }
  return out.filter((s) => s[2] > s[1]);
}

// ---------------------------------------------------------------------------------------------
// The worker

/** The log parsed by the worker, without analytics (the metrics need none); then its rules evaluated. */
export async function parsed(bytes: Uint8Array) {
  const sent: FromWorker[] = [];
  const worker = new ParseWorker(
    { loadCore: async () => (await loadCore()) as unknown as CoreExports, loadBundle: async () => EMBEDDED_MECHANICS, registry: new AnalyticsRegistry(), extensions: defaultExtensions },
    (m) => sent.push(m),
  );
  await worker.handle({ type: 'parse', payload: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) });
  const report = sent.find((m) => m.type === 'report')?.report as RunReport;
  expect(report, JSON.stringify(sent.filter((m) => m.type === 'error'))).toBeDefined();
  return {
    report,
    async evaluate(rules: unknown[]): Promise<MetricsReport> {
      await worker.handle({ type: 'evaluateMetrics', id: 1, rules, runIndex: -1 });
      const answer = sent.at(-1)!;
      if (answer.type !== 'metricsResult') throw new Error(JSON.stringify(answer));
      return answer.report as MetricsReport;
    },
  };
}

export const rounded = (spans: Span[], t0: number) =>
  spans
    .map(([name, s, e, detail]): Span => [name, Math.round((s - t0) * 1000) / 1000, Math.round((e - t0) * 1000) / 1000, detail])
    .sort((a, b) => a[1] - b[1] || a[0].localeCompare(b[0]) || a[2] - b[2]);

export const spansOf = (report: MetricsReport, k: number): Span[] =>
  report.results[k]!.windows.map((w) => [w.unitName, w.startMs, w.endMs, w.detail ?? null]);

export function numbers(x: unknown, out: number[] = []): number[] {
  if (typeof x === 'number') out.push(x);
  else if (Array.isArray(x)) for (const v of x) numbers(v, out);
  else if (x && typeof x === 'object') for (const v of Object.values(x)) numbers(v, out);
  return out;
}
