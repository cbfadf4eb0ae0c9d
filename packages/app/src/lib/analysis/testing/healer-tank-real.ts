// The healer, tank, removal and discovery figures checked against counts taken straight from the real logs' text.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { findDiscoveries } from '../discoveries';
import { EMBEDDED_MECHANICS, SpellTable, spellTableFromBundle } from '../mechanics';
import { detectRuns } from '../runs';
import { measureDispelPriority } from '../analytics/dispel-priority';
import { measureHealResponse, measureRecovery } from '../analytics/healer';
import { measureHpCoverage } from '../analytics/hp-coverage';
import { createRegistry } from '../analytics/list';
import { measureRemoval } from '../analytics/removal';
import { measureTankMelee } from '../analytics/tank-melee';
import { sharedStore } from '../../testing/shared-parse';
import { usingRealParser } from '../analytics/test-store';
import type { AnalyticsContext } from '../analytics/types';
import { REAL_LOG_TIMEOUT_MS, textSwingPairs, unquotedFieldsOf as fieldsOf } from '../testing/real-text';

const REAL = fileURLToPath(new URL('../../../../../../../shared/testdata/real/', import.meta.url));
const listed = (dir: string) => (existsSync(join(REAL, dir)) ? readdirSync(join(REAL, dir)).filter((f) => f.endsWith('.gz')).map((f) => join(dir, f)) : []);
const OLD = listed('mplus-df-10.1').filter((f) => !f.includes('icecrown'));
const DATED = listed('mplus-df-10.1-dated');
const RAID = listed('raid-manaforge-2026');
const ALL = [...listed('mplus-df-10.1'), ...DATED, ...RAID];
const skipReason = ALL.length === 0 ? `real logs not found at ${REAL}` : !usingRealParser() ? 'the wasm parser is not built' : '';
const SLOW = REAL_LOG_TIMEOUT_MS;

// ------------------------------------------------------------------------------------------------
// An independent reader of the text: one entry per line, so line k is record k.

/** "5/9/2023 21:35:37.7150" → ms; a stamp without a year has no time. */
function timeOf(stamp: string): number {
  const m = /^(\d+)\/(\d+)\/(\d{4}) (\d+):(\d+):(\d+)\.(\d+)$/.exec(stamp);
  if (!m) return NaN;
  const [, mo, d, y, h, mi, s, frac] = m;
  return Date.UTC(+y!, +mo! - 1, +d!, +h!, +mi!, +s!) + Number(`0.${frac}`) * 1000;
}

interface Line {
  ms: number;
  f: string[];
}

interface Sample {
  k: number;
  ms: number;
  fraction: number;
  maxHp: number;
}

const DAMAGE = new Set(['SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'SPELL_BUILDING_DAMAGE', 'RANGE_DAMAGE', 'SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'ENVIRONMENTAL_DAMAGE', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT']);
const HEAL = new Set(['SPELL_HEAL', 'SPELL_PERIODIC_HEAL']);
const isPlayer = (guid: string | undefined) => guid?.startsWith('Player-') ?? false;

class TextLog {
  readonly lines: Line[] = [];
  /** Advanced HP snapshots per player: both melee lines carry one (the attacker's, the target's). */
  readonly samples = new Map<string, Sample[]>();
  /** Lines of attacker swings whose landed line carries the same hit, with that landed line. */
  readonly twins: Map<number, number>;
  /** The other way: a landed line's attacker line, where its hit counts. */
  readonly attackerOf: Map<number, number>;
  readonly deaths = new Map<string, { k: number; ms: number }[]>();
  readonly heals = new Map<string, { k: number; ms: number; effective: number }[]>();
  #blockLen = 19;

  constructor(text: string) {
    for (const raw of text.split('\n')) {
      const line = raw.replace(/\r$/, '');
      const at = line.search(/ {2}|\t/);
      const f = fieldsOf(at < 0 ? line : line.slice(at).trimStart());
      this.lines.push({ ms: at < 0 ? NaN : timeOf(line.slice(0, at)), f });
    }
    for (let k = 0; k < this.lines.length; k++) this.#read(k);
    this.twins = textSwingPairs(this.lines);
    this.attackerOf = new Map([...this.twins].map(([attacker, landed]) => [landed, attacker]));
  }

  #read(k: number): void {
    const { f, ms } = this.lines[k]!;
    const name = f[0]!;
    if (name === 'COMBAT_LOG_VERSION') this.#blockLen = Number(f[1]) <= 20 ? 17 : 19;
    const push = <V>(m: Map<string, V[]>, key: string, v: V) => (m.get(key) ?? m.set(key, []).get(key)!).push(v);
    if (name === 'UNIT_DIED' && isPlayer(f[5]) && f[f.length - 1] !== '1') push(this.deaths, f[5]!, { k, ms });
    if (!DAMAGE.has(name) && !HEAL.has(name)) return;
    const off = name.startsWith('SWING') || name.startsWith('ENVIRONMENTAL') ? 9 : 12;
    const guid = f[off];
    const advanced = guid !== undefined && /^(Player|Creature|Pet|Vehicle|GameObject)-|^0{16}$/.test(guid);
    if (advanced && isPlayer(guid)) {
      const hp = Number(f[off + 2]);
      const maxHp = Number(f[off + 3]);
      if (hp >= 0 && maxHp > 0) push(this.samples, guid!, { k, ms, fraction: hp / maxHp, maxHp });
    }
    if (HEAL.has(name) && isPlayer(f[5])) {
      const at = advanced ? off + this.#blockLen + 1 : 12;
      push(this.heals, f[5]!, { k, ms, effective: Number(f[at]) - Number(f[at + 1]) });
    }
  }

  /** b after a: by time where both have one, else by line order. */
  static later(b: { k: number; ms: number }, a: { k: number; ms: number }): boolean {
    return Number.isFinite(a.ms) && Number.isFinite(b.ms) ? b.ms > a.ms : b.k > a.k;
  }

  /** Lines of a run's window: by time on a log with times, else by line index. */
  inWindow(k: number, start: number, end: number): boolean {
    const t = this.lines[k]!.ms;
    const from = this.lines[start]?.ms ?? Infinity;
    const to = end < this.lines.length ? this.lines[end]!.ms : Infinity;
    if (Number.isNaN(from) || Number.isNaN(to)) return k >= start && k < end;
    return from <= t && t < to;
  }
}

// ------------------------------------------------------------------------------------------------

interface Loaded {
  text: TextLog;
  ctx: AnalyticsContext;
  runs: { startIdx: number; endIdx: number }[];
}

const cache = new Map<string, Loaded>();
async function load(file: string, spellTable: SpellTable = spellTableFromBundle(EMBEDDED_MECHANICS)): Promise<Loaded> {
  let got = cache.get(file);
  if (!got) {
    const bytes = gunzipSync(readFileSync(join(REAL, file)));
    const store = await sharedStore(join(REAL, file), () => bytes);
    got = { text: new TextLog(new TextDecoder().decode(bytes)), ctx: { store, segments: [] }, runs: detectRuns(store) };
    cache.set(file, got);
  }
  return { ...got, ctx: { ...got.ctx, spellTable } };
}
const nameOf = (ctx: AnalyticsContext, unitId: number) => ctx.store.str(unitId);

/** Every finite number, or the first offending path. */
function badNumber(v: unknown, path = '$'): string | null {
  if (typeof v === 'number') return Number.isFinite(v) ? null : path;
  if (Array.isArray(v)) {
    for (let k = 0; k < v.length; k++) {
      const bad = badNumber(v[k], `${path}[${k}]`);
      if (bad) return bad;
    }
  } else if (v && typeof v === 'object') {
    for (const [key, x] of Object.entries(v)) {
      const bad = badNumber(x, `${path}.${key}`);
      if (bad) return bad;
    }
  }
  return null;
}

/**
 * This module's checks on the real logs of one folder, for one test file each: the folders' files run
 * side by side.
 */
export function describeHealerTankOn(folder: string): void {
  const mine = (files: string[]) => files.filter((f) => f.startsWith(`${folder}/`));
  describe.skipIf(skipReason !== '')(`healer, tank and removal on real logs of ${folder}${skipReason ? ` (skipped: ${skipReason})` : ''}`, () => {
    const registry = createRegistry();

    it.each(mine(ALL))('%s: HP samples and swings per player, and every value whole in JSON', async (file) => {
      const { text, ctx, runs } = await load(file);
      const coverage = measureHpCoverage(ctx);
      expect(new Map(coverage.players.map((p) => [nameOf(ctx, p.unitId), p.samples]))).toEqual(
        new Map([...text.samples].map(([guid, s]) => [guid, s.length])));
      for (const range of runs.map((r) => ({ start: r.startIdx, end: r.endIdx }))) {
        const run = { ...ctx, range };
        const melee = measureTankMelee(run);
        const swings = new Map<string, [number, number]>();
        for (let k = 0; k < text.lines.length; k++) {
          const f = text.lines[k]!.f;
          if (!f[0]?.startsWith('SWING_DAMAGE') || text.twins.has(k) || !isPlayer(f[5]) || !text.inWindow(text.attackerOf.get(k) ?? k, range.start, range.end)) continue;
          const suffix = f.slice(f.length - 10);
          const literal = [suffix[5], suffix[6]].every((x) => x === '' || x === '0' || x === undefined);
          const s = swings.get(f[5]!) ?? [0, 0];
          swings.set(f[5]!, [s[0] + 1, s[1] + (literal ? 1 : 0)]);
        }
        expect(new Map(melee.perUnit.map((u) => [nameOf(ctx, u.unitId), [u.swings, u.literalUnmitigated.count]]))).toEqual(swings);
        for (const result of registry.run(run)) {
          expect(JSON.parse(JSON.stringify(result))).toStrictEqual(result);
          expect(badNumber(result.value), result.id).toBeNull();
        }
      }
    }, SLOW);

    it.each(mine([...RAID, ...DATED, ...OLD]))('%s: crossings below half HP and recovery episodes', async (file) => {
      const { text, ctx } = await load(file);
      const v = measureHealResponse(ctx);
      const latencies: number[] = [];
      let died = 0;
      let unresolved = 0;
      for (const [guid, samples] of text.samples) {
        const heals = (text.heals.get(guid) ?? []).filter((h) => h.effective >= 1);
        const deaths = text.deaths.get(guid) ?? [];
        for (let j = 1; j < samples.length; j++) {
          const s = samples[j]!;
          if (!(samples[j - 1]!.fraction >= 0.5 && s.fraction < 0.5)) continue;
          const heal = heals.find((h) => TextLog.later(h, s));
          const death = deaths.find((d) => TextLog.later(d, s));
          if (death && (!heal || !TextLog.later(death, heal))) died++;
          else if (heal) latencies.push(heal.ms - s.ms);
          else unresolved++;
        }
      }
      expect(v.episodes.length + v.diedWhileLow + v.unresolved).toBe(latencies.length + died + unresolved);
      expect([v.episodes.length, v.diedWhileLow, v.unresolved]).toEqual([latencies.length, died, unresolved]);
      const timed = latencies.filter(Number.isFinite);
      expect([...v.latenciesMs].sort((a, b) => a - b)).toEqual(timed.sort((a, b) => a - b));

      const r = measureRecovery(ctx);
      const durations: number[] = [];
      let censored = 0;
      for (const [guid, samples] of text.samples) {
        const marks = [...samples.map((s) => ({ ...s, dead: false })), ...(text.deaths.get(guid) ?? []).map((d) => ({ ...d, fraction: 0, maxHp: 0, dead: true }))];
        const timedLog = marks.every((m) => Number.isFinite(m.ms));
        marks.sort((a, b) => (timedLog ? a.ms - b.ms || Number(a.dead) - Number(b.dead) : a.k - b.k));
        let prev: number | null = null;
        let start: (typeof marks)[number] | null = null;
        for (const m of marks) {
          if (m.dead) {
            if (start) (censored++, (start = null), (prev = null));
            continue;
          }
          if (!start && m.fraction < 0.4 && prev !== null && prev >= 0.4) start = m;
          else if (start && m.fraction >= 0.9) (durations.push(m.ms - start.ms), (start = null));
          prev = m.fraction;
        }
      }
      expect([r.episodes.length, r.censoredByDeath]).toEqual([durations.length, censored]);
      expect([...r.durationsMs].sort((a, b) => a - b)).toEqual(durations.filter(Number.isFinite).sort((a, b) => a - b));
    }, SLOW);

    it.each(mine([...OLD, ...DATED]))('%s: dispels of the debuffs players dispelled, and the discoveries the shipped table cannot explain', async (file) => {
      const { text } = await load(file);
      // A table made from the text: every debuff a player dispelled off a player is a dangerous magic debuff,
      // and every spell that dispelled one is a magic remover.
      const dispels = text.lines.map((l, k) => ({ ...l, k })).filter(({ f }) => f[0] === 'SPELL_DISPEL' && f[f.length - 1] === 'DEBUFF' && isPlayer(f[1]) && isPlayer(f[5]));
      const removed = new Set(dispels.map(({ f }) => f[12]!));
      const removers = new Set(dispels.map(({ f }) => f[9]!));
      const table = SpellTable.fromData(
        { spells: [] },
        { spells: {} },
        {
          removers: Object.fromEntries([...removers].map((id) => [id, { name: `remover ${id}`, provides: ['magic'] }])),
          debuffs: { Text: Object.fromEntries([...removed].map((id) => [id, { priority: 'dangerous', removableBy: ['magic'] }])) },
        },
      );
      // A dispel counts when the aura was on the player: still on, or taken off by a removal written just
      // before it (the game writes a dispelled aura's removal first): at the same time, or on a log without
      // times with nothing but removals and dispels of that aura on that player between the two lines.
      const timed = text.lines.some((l) => Number.isFinite(l.ms));
      const sameAura = (j: number, key: string) => {
        const g = text.lines[j]!.f;
        return (g[0] === 'SPELL_AURA_REMOVED' && `${g[5]}:${g[9]}` === key) || (g[0] === 'SPELL_DISPEL' && `${g[5]}:${g[12]}` === key);
      };
      const ownRemoval = (r: number, k: number, key: string) =>
        timed ? text.lines[r]!.ms === text.lines[k]!.ms : Array.from({ length: k - r - 1 }, (_, n) => r + 1 + n).every((j) => sameAura(j, key));
      const open = new Map<string, number>();
      const justRemoved = new Map<string, number[]>();
      const byRemover = new Map<number, number>();
      for (let k = 0; k < text.lines.length; k++) {
        const { f } = text.lines[k]!;
        const key = `${f[5]}:${f[f[0] === 'SPELL_DISPEL' ? 12 : 9]}`;
        if (f[0] === 'SPELL_AURA_APPLIED' && f[12] === 'DEBUFF' && isPlayer(f[5]) && !isPlayer(f[1]) && f[1] !== '0000000000000000') {
          open.set(key, (open.get(key) ?? 0) + 1);
        } else if (f[0] === 'SPELL_AURA_REMOVED' && isPlayer(f[5])) {
          if ((open.get(key) ?? 0) > 0) {
            open.set(key, open.get(key)! - 1);
            (justRemoved.get(key) ?? justRemoved.set(key, []).get(key)!).push(k);
          }
        } else if (f[0] === 'SPELL_DISPEL' && f[f.length - 1] === 'DEBUFF' && isPlayer(f[5])) {
          const removedNow = (justRemoved.get(key) ?? []).filter((r) => ownRemoval(r, k, key));
          const took = removedNow.length > 0 ? (justRemoved.set(key, removedNow.slice(1)), true) : (open.get(key) ?? 0) > 0;
          if (!removedNow.length && took) open.set(key, open.get(key)! - 1);
          if (took) byRemover.set(Number(f[9]), (byRemover.get(Number(f[9])) ?? 0) + 1);
        }
      }
      const { ctx } = await load(file, table);
      const v = measureRemoval(ctx);
      expect(new Map(v.byRemover.map((r) => [r.spellId, r.count]))).toEqual(byRemover);
      const total = [...byRemover.values()].reduce((a, b) => a + b, 0);
      expect(measureDispelPriority(ctx).byPriority.dangerous.success).toBe(total);

      if (!file.startsWith('mplus-df-10.1/')) return;
      // The shipped table: every player's dispel of a debuff it cannot explain, per pair (the buff path needs times, which these logs lack).
      const shipped = spellTableFromBundle(EMBEDDED_MECHANICS);
      const unexplained = new Map<string, number>();
      for (const { f } of text.lines) {
        if (f[0] !== 'SPELL_DISPEL' || f[f.length - 1] !== 'DEBUFF' || !isPlayer(f[1]) || !/^\d+$/.test(f[9] ?? '')) continue;
        if (shipped.canRemove(Number(f[9]), Number(f[12]))) continue;
        unexplained.set(`${f[9]}:${f[12]}`, (unexplained.get(`${f[9]}:${f[12]}`) ?? 0) + 1);
      }
      const found = findDiscoveries(ctx.store, shipped);
      expect(found.every((d) => d.via === 'dispel' && d.firstMs === null)).toBe(true);
      expect(new Map(found.map((d) => [`${d.removerSpellId}:${d.removedSpellId}`, d.occurrences]))).toEqual(unexplained);
    }, SLOW);
  });
}
