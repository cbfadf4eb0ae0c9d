// Interrupt priority and accountability, avoidable damage and clutch plays on the real logs, per run,
// checked against an independent reader of each log's text. The spell table is made from the log's
// own lines: the enemy spells players interrupted are interruptible and dangerous, the enemy spells
// that hit players are avoidable. The shipped bundle's figures are checked against the text as well.
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { ABILITY_TABLE, interruptSpellOf, roleOfSpec } from '../../specs';
import { EMBEDDED_MECHANICS, SpellTable, spellTableFromBundle } from '../mechanics';
import { REAL_DIR, REAL_LOG_TIMEOUT_MS, realBytes, realLogs, textSwingTwins } from '../testing/real-text';
import type { AvoidableDamageValue } from '../analytics/avoidable-damage';
import { CLUTCH_ABILITIES } from '../analytics/clutch-abilities';
import type { ClutchValue } from '../analytics/clutch';
import type { AccountabilityValue } from '../analytics/interrupts-accountability';
import type { InterruptPriorityValue } from '../analytics/interrupts-priority';
import { createRegistry } from '../analytics/list';
import type { AnalyticsContext, EventStore, IndexRange } from '../analytics/types';
import { sharedStore } from '../../testing/shared-parse';
import { storeOf, usingRealParser } from '../analytics/test-store';

const FOLDERS = ['mplus-df-10.1', 'mplus-df-10.1-dated', 'raid-manaforge-2026'];
const files = FOLDERS.flatMap((d) => realLogs(d).map((path) => path.slice(REAL_DIR.length)));
const skipReason = files.length === 0
  ? `real logs not found at ${REAL_DIR}`
  : !usingRealParser()
    ? 'the wasm parser is not built (set QUELLMIR_PARSER_WASM)'
    : '';

const NIL = '0000000000000000';
const DAMAGE = new Set(['SPELL_DAMAGE', 'SPELL_PERIODIC_DAMAGE', 'SPELL_BUILDING_DAMAGE', 'RANGE_DAMAGE', 'SWING_DAMAGE',
  'SWING_DAMAGE_LANDED', 'ENVIRONMENTAL_DAMAGE', 'DAMAGE_SHIELD', 'DAMAGE_SPLIT']);
const HEAL = new Set(['SPELL_HEAL', 'SPELL_PERIODIC_HEAL']);
const NO_SPELL_PREFIX = new Set(['SWING_DAMAGE', 'SWING_DAMAGE_LANDED', 'ENVIRONMENTAL_DAMAGE']);

// ----------------------------------------------------------------------------------------------
// The text reader: nothing here uses the parser or the event store.

interface Line {
  /** Time in ms from the stamp's own fields; NaN when the stamp has no year. */
  ms: number;
  event: string;
  f: string[];
  /** The text after the time stamp. */
  body: string;
}

function stampMs(stamp: string): number {
  const m = /^(\d+)\/(\d+)(?:\/(\d+))? (\d+):(\d+):(\d+)\.(\d+)$/.exec(stamp);
  if (!m || m[3] === undefined) return NaN;
  const [, mo, d, y, h, mi, s, frac] = m;
  return Date.UTC(+y!, +mo! - 1, +d!, +h!, +mi!, +s!) + Number(`0.${frac}`) * 1000;
}

/** Comma-separated fields with quoted texts unquoted (bracketed lists are not needed here). */
function fieldsOf(text: string): string[] {
  const parts = text.split(',');
  if (!text.includes('"')) return parts;
  const out: string[] = [];
  for (let k = 0; k < parts.length; k++) {
    let part = parts[k]!;
    if (part.startsWith('"')) {
      while ((part.length < 2 || !part.endsWith('"')) && k + 1 < parts.length) part += `,${parts[++k]}`;
      part = part.slice(1, -1).replace(/""/g, '"');
    }
    out.push(part);
  }
  return out;
}

// The only events the checks read; other lines keep just their event name.
const READ = new Set([...DAMAGE, ...HEAL, 'SPELL_INTERRUPT', 'SPELL_CAST_SUCCESS', 'SPELL_CAST_START', 'SPELL_AURA_APPLIED', 'UNIT_DIED', 'COMBATANT_INFO']);

function readLines(text: string): Line[] {
  const rows = text.split(/\r?\n/);
  if (rows.at(-1) === '') rows.pop();
  return rows.map((row) => {
    const at = row.indexOf('  ');
    const body = row.slice(at + 2);
    const event = body.slice(0, body.indexOf(','));
    return { ms: stampMs(row.slice(0, at)), event, f: READ.has(event) ? fieldsOf(body) : [event], body };
  });
}

const isPlayer = (guid: string | undefined) => guid?.startsWith('Player-') ?? false;
const isEnemy = (guid: string | undefined) => /^(Creature|Vehicle)-/.test(guid ?? '');
const isDecimal = (s: string | undefined) => /^-?\d+\.\d+$/.test(s ?? '');

/** Where the advanced block begins and ends, or null for a line without one. */
function advancedBlock(l: Line): [number, number] | null {
  const from = NO_SPELL_PREFIX.has(l.event) ? 9 : 12;
  if (!/^(0000000000000000|[A-Za-z]+-[\w-]+)$/.test(l.f[from] ?? '')) return null;
  // The block ends with x, y, map, facing and item level.
  for (let k = from + 4; k + 4 < l.f.length; k++) {
    if (isDecimal(l.f[k]) && isDecimal(l.f[k + 1]) && isDecimal(l.f[k + 3])) return [from, k + 5];
  }
  return null;
}

function amountOf(l: Line): number {
  const block = advancedBlock(l);
  let at = block ? block[1] : NO_SPELL_PREFIX.has(l.event) ? 9 : 12;
  if (l.event === 'ENVIRONMENTAL_DAMAGE') at++;
  return Number(l.f[at]);
}

/** The HP the advanced block reports for its unit. */
function hpSample(l: Line): { unit: string; hp: number; max: number } | null {
  if (!DAMAGE.has(l.event) && !HEAL.has(l.event)) return null;
  const block = advancedBlock(l);
  if (!block) return null;
  const unit = l.f[block[0]]!;
  const hp = Number(l.f[block[0] + 2]);
  const max = Number(l.f[block[0] + 3]);
  return unit !== NIL && hp >= 0 && max > 0 ? { unit, hp, max } : null;
}

/** Whatever the layout, the spec id is the field just before the first list. */
function specOf(l: Line): number {
  return Number(l.body.slice(0, l.body.indexOf(',[')).split(',').at(-1));
}

/** By the log's own lines: each key from its start to its end line, and each encounter (a key's boss pulls too). */
function runsOf(lines: Line[]): IndexRange[] {
  const runs: IndexRange[] = [];
  const open: Record<string, number> = {};
  lines.forEach((l, i) => {
    if (l.event === 'CHALLENGE_MODE_START' || l.event === 'ENCOUNTER_START') open[l.event] = i;
    const start = l.event === 'CHALLENGE_MODE_END' ? open.CHALLENGE_MODE_START : l.event === 'ENCOUNTER_END' ? open.ENCOUNTER_START : undefined;
    if (start !== undefined) runs.push({ start, end: i + 1 });
  });
  return runs;
}

/** The lines a run's window takes: by time where its bounds have one, else by line number. */
function windowOf(lines: Line[], r: IndexRange): number[] {
  const startMs = lines[r.start]!.ms;
  const endMs = r.end < lines.length ? lines[r.end]!.ms : Infinity;
  const out: number[] = [];
  if (Number.isNaN(startMs) || Number.isNaN(endMs)) for (let i = r.start; i < r.end; i++) out.push(i);
  else lines.forEach((l, i) => l.ms >= startMs && l.ms < endMs && out.push(i));
  return out;
}

interface TextTable {
  dangerous: Set<number>;
  avoidable: Set<number>;
}

function tableFromText(lines: Line[]): TextTable {
  const dangerous = new Set<number>();
  const avoidable = new Set<number>();
  for (const l of lines) {
    if (l.event === 'SPELL_INTERRUPT' && isPlayer(l.f[1])) dangerous.add(Number(l.f[12]));
    if ((l.event === 'SPELL_DAMAGE' || l.event === 'SPELL_PERIODIC_DAMAGE') && isEnemy(l.f[1]) && isPlayer(l.f[5])) avoidable.add(Number(l.f[9]));
  }
  return { dangerous, avoidable };
}

function spellTableOf(t: TextTable): SpellTable {
  const overlay: Record<string, { interruptPriority?: 'dangerous'; avoidable?: boolean }> = {};
  for (const id of t.dangerous) overlay[id] = { interruptPriority: 'dangerous' };
  for (const id of t.avoidable) overlay[id] = { ...overlay[id], avoidable: true };
  return SpellTable.fromData({ spells: [...t.dangerous].map((spellId) => ({ spellId, interruptible: true })) }, { spells: overlay });
}

const isDeath = (l: Line) => l.event === 'UNIT_DIED' && isPlayer(l.f[5]) && l.f.at(-1) !== '1';
const bump = <K>(m: Map<K, number>, k: K, by = 1) => m.set(k, (m.get(k) ?? 0) + by);

/** Per player GUID: [missed, damage allowed], walking the text in order with the game's times. */
function accountabilityFromText(lines: Line[], window: number[], dangerous: Set<number>, tracked: Map<string, number>) {
  const inWindow = new Set(window);
  const alive = new Map([...tracked.keys()].map((g) => [g, true]));
  const last = new Map([...tracked.keys()].map((g) => [g, -Infinity]));
  const out = new Map([...tracked.keys()].map((g) => [g, [0, 0]]));
  const hits = new Map<string, { ms: number; amount: number }[]>();
  for (const d of lines) {
    if ((d.event !== 'SPELL_DAMAGE' && d.event !== 'SPELL_PERIODIC_DAMAGE') || !isPlayer(d.f[5]) || !dangerous.has(Number(d.f[9]))) continue;
    const amount = amountOf(d);
    if (!(amount > 0)) continue;
    if (!hits.has(d.f[9]!)) hits.set(d.f[9]!, []);
    hits.get(d.f[9]!)!.push({ ms: d.ms, amount });
  }
  lines.forEach((l, i) => {
    const src = l.f[1]!;
    if ((l.event === 'SPELL_CAST_SUCCESS' || l.event === 'SPELL_CAST_START') && tracked.has(src)) alive.set(src, true);
    if (l.event === 'SPELL_INTERRUPT' && tracked.has(src) && dangerous.has(Number(l.f[12]))) last.set(src, l.ms);
    if (isDeath(l) && tracked.has(l.f[5]!)) alive.set(l.f[5]!, false);
    if (l.event !== 'SPELL_CAST_SUCCESS' || isPlayer(src) || src === NIL || !dangerous.has(Number(l.f[9])) || !inWindow.has(i)) return;
    let damage = 0;
    for (const d of hits.get(l.f[9]!) ?? []) if (d.ms >= l.ms && d.ms <= l.ms + 8000) damage += d.amount;
    for (const [guid, cooldown] of tracked) {
      if (!alive.get(guid) || l.ms - last.get(guid)! < cooldown) continue;
      out.get(guid)![0]!++;
      out.get(guid)![1]! += damage;
    }
  });
  return out;
}

interface Expected {
  play: [number, string, string, number | null, number | null, boolean | null, boolean | null];
}

interface ClutchIndex {
  samples: Map<string, { i: number; ms: number; hp: number; max: number }[]>;
  /** Damage each player took, each melee hit once. */
  taken: Map<string, { ms: number; amount: number }[]>;
  deaths: Line[];
}

function clutchIndexOf(lines: Line[]): ClutchIndex {
  const samples: ClutchIndex['samples'] = new Map();
  const taken: ClutchIndex['taken'] = new Map();
  const twins = textSwingTwins(lines);
  lines.forEach((l, i) => {
    if (DAMAGE.has(l.event) && !twins.has(i) && isPlayer(l.f[5])) {
      const amount = amountOf(l);
      if (amount > 0) {
        if (!taken.has(l.f[5]!)) taken.set(l.f[5]!, []);
        taken.get(l.f[5]!)!.push({ ms: l.ms, amount });
      }
    }
    const s = hpSample(l);
    if (!s) return;
    if (!samples.has(s.unit)) samples.set(s.unit, []);
    samples.get(s.unit)!.push({ i, ms: l.ms, hp: s.hp, max: s.max });
  });
  return { samples, taken, deaths: lines.filter(isDeath) };
}

/** The clutch plays of a window from the text, as [spell, caster, target, HP fraction, weathered, survived, saved]. */
function clutchFromText(lines: Line[], window: number[], { samples, taken, deaths }: ClutchIndex): Expected['play'][] {
  const plays: Expected['play'][] = [];
  for (const i of window) {
    const l = lines[i]!;
    const ability = CLUTCH_ABILITIES.get(Number(l.f[9]));
    if (!ability || l.event !== (ability.detect === 'aura' ? 'SPELL_AURA_APPLIED' : 'SPELL_CAST_SUCCESS')) continue;
    const [caster, target] = [l.f[1]!, l.f[5]!];
    if (caster === target || !isPlayer(caster) || !isPlayer(target)) continue;
    const timed = !Number.isNaN(l.ms);
    const before = (samples.get(target) ?? []).filter((s) => (timed ? s.ms <= l.ms : s.i < i)).at(-1);
    const fraction = before ? before.hp / before.max : null;
    let weathered: number | null = null;
    let survived: boolean | null = null;
    if (timed) {
      weathered = 0;
      for (const d of taken.get(target) ?? []) if (d.ms >= l.ms && d.ms <= l.ms + 6000) weathered += d.amount;
      survived = !deaths.some((d) => d.f[5] === target && d.ms >= l.ms && d.ms <= l.ms + 8000);
    }
    const max = before?.max ?? 0;
    if (!((fraction !== null && fraction <= 0.45) || (max > 0 && weathered !== null && weathered >= 0.5 * max))) continue;
    const saved = survived === null ? null : fraction !== null && fraction <= 0.2 && survived;
    plays.push([Number(l.f[9]), caster, target, fraction, weathered === null ? null : Math.round(weathered), survived, saved]);
  }
  return plays;
}

// ----------------------------------------------------------------------------------------------

const registry = createRegistry();
const shipped = spellTableFromBundle(EMBEDDED_MECHANICS);

function run<V>(id: string, store: EventStore, table: SpellTable, range?: IndexRange): V {
  const ctx: AnalyticsContext = { store, segments: [], spellTable: table };
  if (range) ctx.range = range;
  return registry.get(id)!.run(ctx) as V;
}

const byGuid = (store: EventStore, entries: { id: number; value: number }[]) => new Map(entries.map((e) => [store.str(e.id), e.value]));

const figures: string[] = [];

/** Every check of this file on one log; `file` names it in messages. Gives the accountability of each run. */
export function checkLog(file: string, bytes: Uint8Array, store: EventStore = storeOf(bytes)): AccountabilityValue[] {
  const accounts: AccountabilityValue[] = [];
  const lines = readLines(new TextDecoder().decode(bytes));
  // The analytics select records by index: record index is line index.
  expect(store.count).toBe(lines.length);
  const text = tableFromText(lines);
  const table = spellTableOf(text);
  const runs = runsOf(lines);
  expect(runs.length).toBeGreaterThan(0);
  const clutchIndex = clutchIndexOf(lines);

  const specs = new Map<string, number>();
  for (const l of lines) if (l.event === 'COMBATANT_INFO') specs.set(l.f[1]!, specOf(l));
  const actors = new Set(store.actorIds().filter((id) => store.actorName(id) !== '').map((id) => store.str(id)));
  const tracked = new Map<string, number>();
  for (const [guid, spec] of specs) {
    const interrupt = interruptSpellOf(spec);
    if (roleOfSpec(spec) === 'dps' && actors.has(guid) && interrupt !== undefined) {
      tracked.set(guid, ABILITY_TABLE.get(interrupt)!.cooldownSeconds * 1000);
    }
  }

  for (const range of runs) {
    const window = windowOf(lines, range);
    const timed = !Number.isNaN(lines[range.start]!.ms);
    const at = `${file} [${range.start}, ${range.end})`;

    // interrupts.priority
    const interrupts = window.map((i) => lines[i]!).filter((l) => l.event === 'SPELL_INTERRUPT');
    const sources = new Map<string, number>();
    for (const l of interrupts) if (l.f[1] !== NIL) bump(sources, l.f[1]!);
    const dangerousStops = interrupts.filter((l) => text.dangerous.has(Number(l.f[12])));
    const completed = window.map((i) => lines[i]!).filter((l) =>
      l.event === 'SPELL_CAST_SUCCESS' && !isPlayer(l.f[1]) && l.f[1] !== NIL && text.dangerous.has(Number(l.f[9])));
    const priority = run<InterruptPriorityValue>('interrupts.priority', store, table, range);
    expect(priority.total, at).toBe(interrupts.length);
    expect(byGuid(store, priority.bySource), at).toEqual(sources);
    expect(priority.byPriority, at).toEqual({
      dangerous: { success: dangerousStops.length, missed: completed.length },
      regular: { success: 0, missed: 0 },
      unknown: { success: interrupts.length - dangerousStops.length, missed: 0 },
    });
    if (!timed) {
      // The window mend: the run's own lines, as the plain interrupt count takes them.
      expect(priority.total, at).toBe(run<{ total: number }>('interrupts', store, table, range).total);
    }

    // interrupts.accountability
    const account = run<AccountabilityValue>('interrupts.accountability', store, table, range);
    accounts.push(account);
    expect(new Set(account.players.map((p) => store.str(p.id))), at).toEqual(new Set(tracked.keys()));
    expect(account.dangerousCompleted, at).toBe(completed.length);
    expect(account.dangerousInterrupted, at).toBe(dangerousStops.length);
    for (const p of account.players) {
      const guid = store.str(p.id);
      expect(p.interrupted, `${at} ${guid}`).toBe(dangerousStops.filter((l) => l.f[1] === guid).length);
    }
    if (timed) {
      const expected = accountabilityFromText(lines, window, text.dangerous, tracked);
      for (const p of account.players) {
        expect([p.missed, p.damageAllowed], `${at} ${p.name}`).toEqual(expected.get(store.str(p.id))!.map(Math.round));
      }
    } else {
      for (const p of account.players) {
        expect(p.missed === null ? 'open' : p.missed, `${at} ${p.name}`).toBe(completed.length > 0 ? 'open' : 0);
        expect(p.damageAllowed === null, `${at} ${p.name}`).toBe(p.missed === null);
      }
    }

    // avoidableDamage: what players took in the run's lines, by index (pets and guardians stay out)
    const bySpell = new Map<number, number>();
    const byPlayer = new Map<string, number>();
    for (let i = range.start; i < range.end; i++) {
      const l = lines[i]!;
      if (!DAMAGE.has(l.event) || NO_SPELL_PREFIX.has(l.event) || !text.avoidable.has(Number(l.f[9])) || !isPlayer(l.f[5])) continue;
      bump(bySpell, Number(l.f[9]), amountOf(l));
      bump(byPlayer, l.f[5]!, amountOf(l));
    }
    const avoidable = run<AvoidableDamageValue>('avoidableDamage', store, table, range);
    expect(avoidable.totalAvoidable, at).toBeCloseTo([...bySpell.values()].reduce((a, b) => a + b, 0), 3);
    expect(new Map(avoidable.bySpell.map((e) => [e.id, e.value])), at).toEqual(new Map([...bySpell].sort((a, b) => b[1] - a[1]).slice(0, 50)));
    expect(byGuid(store, avoidable.byUnit), at).toEqual(byPlayer);
    expect(avoidable.knownAvoidableSpells).toBe(text.avoidable.size);

    // utility.clutch
    const clutch = run<ClutchValue>('utility.clutch', store, table, range);
    const plays = clutch.plays.map((p) => [p.spellId, store.str(p.casterId), store.str(p.targetId), p.targetHpFraction, p.damageWeathered, p.survived, p.lifeSaved]);
    const key = (x: unknown[]) => JSON.stringify(x);
    expect(plays.map(key).sort(), at).toEqual(clutchFromText(lines, window, clutchIndex).map(key).sort());
  }

  // The shipped bundle on each run: regular kicks and misses, avoidable damage per spell.
  const rec = (id: number) => shipped.get(id);
  for (const range of runs) {
    const window = windowOf(lines, range).map((i) => lines[i]!);
    const kicks = window.filter((l) => l.event === 'SPELL_INTERRUPT' && rec(Number(l.f[12]))?.interruptPriority === 'regular').length;
    const misses = window.filter((l) => l.event === 'SPELL_CAST_SUCCESS' && !isPlayer(l.f[1]) && l.f[1] !== NIL
      && rec(Number(l.f[9]))?.interruptible && (rec(Number(l.f[9]))!.interruptPriority ?? 'regular') === 'regular').length;
    const priority = run<InterruptPriorityValue>('interrupts.priority', store, shipped, range);
    expect(priority.byPriority.regular).toEqual({ success: kicks, missed: misses });
    const bySpell = new Map<number, number>();
    for (let i = range.start; i < range.end; i++) {
      const l = lines[i]!;
      if (DAMAGE.has(l.event) && !NO_SPELL_PREFIX.has(l.event) && shipped.isAvoidable(Number(l.f[9])) && isPlayer(l.f[5])) bump(bySpell, Number(l.f[9]), amountOf(l));
    }
    const avoidable = run<AvoidableDamageValue>('avoidableDamage', store, shipped, range);
    expect(new Map(avoidable.bySpell.map((e) => [e.id, e.value]))).toEqual(new Map([...bySpell].sort((a, b) => b[1] - a[1]).slice(0, 50)));
    if (runs.some((r) => r !== range && r.start <= range.start && range.end <= r.end)) continue;
    figures.push(`${file} [${range.start}, ${range.end}): shipped bundle — regular kicks ${kicks}, regular misses ${misses}, ` +
      `avoidable ${avoidable.totalAvoidable} over ${bySpell.size} spells`);
  }

  // Every value survives JSON, with the log's own table and with the shipped bundle.
  for (const t of [table, shipped]) {
    for (const range of [undefined, ...runs]) {
      const ctx: AnalyticsContext = { store, segments: [], spellTable: t };
      if (range) ctx.range = range;
      for (const result of registry.run(ctx)) expect(JSON.parse(JSON.stringify(result))).toStrictEqual(result);
    }
  }
  return accounts;
}

/** This module's checks on the real logs of one folder, for one test file each: the folders' files run side by side. */
export function describeJudgementOn(folder: string): void {
  describe.skipIf(skipReason !== '')(`judgement analytics on real logs of ${folder}${skipReason ? ` (skipped: ${skipReason})` : ''}`, () => {
    afterAll(() => console.log(figures.join('\n')));

    // A whole log read twice, by the parser and by the text reader, takes a while on a busy machine.
    it.each(files.filter((f) => f.startsWith(`${folder}/`)))('%s', { timeout: REAL_LOG_TIMEOUT_MS }, async (file) => {
      const bytes = realBytes(join(REAL_DIR, file));
      checkLog(file, bytes, await sharedStore(join(REAL_DIR, file), () => bytes));
    });
  });
}
