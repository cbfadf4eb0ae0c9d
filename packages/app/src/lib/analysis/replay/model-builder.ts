// Turns one run's replay tracks and events into the replay model the main thread queries by time.
import { HEALER_SPECS, extraKitForSpec, isImportantBuff, kitForSpec, roleOfSpec } from '../../specs';
import { COUNTED_DAMAGE_EVENTS, HEAL_EVENTS, isPlayerDeath, meleeEdges, meleeTwins } from '../analytics/helpers';
import type { EventStore, IndexRange } from '../analytics/types';
import type { CategoryId, Priority } from '../mechanics';
import { accumulateBusy, estimateGcdMs, gcdFromHaste, hasteWindows } from './gcd';
import type {
  AvoidableHit, Bookmark, CooldownEntry, DamageTaken, HealTaken, HpColumns, IncomingHit, ModelCast, ModelDeath,
  ModelEncounter, ModelUnit, PowerPoint, ReplayModel,
} from './model';
import type { ReplayTracks } from './tracks';
import type { TimeSpan, UnitId } from './types';
import { ADVANCED } from '../store';

export const TARGET_BUCKETS = 1400;
export const MIN_BUCKET_MS = 1000;
export const CREDIT_WINDOW_MS = 12_000;
export const INCOMING_MERGE_MS = 500;
export const MELEE_SPELL_ID = 6603;
/** Healers whose every cast is busy time (their damage heals); the rest count heals only. */
const CAPACITY_ALL_SPECS: ReadonlySet<number> = new Set([256, 270]);
/** Casts that count as busy time for a "heal" healer though they heal nothing themselves. */
const EXTRA_CAPACITY_SPELLS: ReadonlyMap<number, ReadonlySet<number>> = new Map([
  [257, new Set([17])],
  [1468, new Set([373861])],
]);
const ABSENT_SPELL = -2147483648;

/** The store operations the builder reads; the tests hand it a small stand-in. */
export type ReplayStore = Pick<
  EventStore,
  | 'count' | 'ts' | 'eventType' | 'formatId' | 'sourceGuid' | 'targetGuid' | 'spellId' | 'amount'
  | 'eventTypeId' | 'detail' | 'detailNumber' | 'isPlayer' | 'ownerOf' | 'actorName' | 'spellName' | 'str' | 'powerSnapshot'
  | 'internIdOf'
>;

/** The spell table operations the builder reads. */
export interface ReplaySpellTable {
  interruptPriority(spellId: number): Priority | null;
  isDangerousDebuff(spellId: number): boolean;
  removableCategoriesOf(spellId: number): CategoryId[];
  isAvoidable(spellId: number): boolean;
  defensive(spellId: number): unknown;
}

interface Credit {
  ms: number;
  amt: number;
}

function pushTo<K, T>(map: Map<K, T[]>, key: K, item: T): void {
  const list = map.get(key);
  if (list) list.push(item);
  else map.set(key, [item]);
}

function clampIndex(i: number, count: number): number {
  if (!Number.isFinite(i)) return i > 0 ? count : 0;
  return Math.min(Math.max(Math.trunc(i), 0), count);
}

export class ReplayModelBuilder {
  static build(
    tracks: ReplayTracks,
    store: ReplayStore,
    spellTable: ReplaySpellTable | null | undefined,
    range: IndexRange,
  ): ReplayModel {
    const table = spellTable ?? null;
    const count = store.count;
    const start = clampIndex(range.start, count);
    const end = Math.max(start, clampIndex(range.end, count));
    const { ts, eventType, formatId, sourceGuid, targetGuid, amount: amountCol, spellId: spellCol } = store;

    // Records without a time (logs whose stamps have no year) stay out of everything time-keyed.
    let firstMs = 0;
    let lastMs = 0;
    let timed = false;
    for (let i = start; i < end; i++) if (Number.isFinite(ts[i]!)) { firstMs = ts[i]!; timed = true; break; }
    for (let i = end - 1; i >= start; i--) if (Number.isFinite(ts[i]!)) { lastMs = ts[i]!; break; }

    // 1. Units, with the whole log's combatant facts.
    const unitIds: UnitId[] = [];
    const unitSet = new Set<UnitId>();
    for (const m of [tracks.aurasByUnit, tracks.castsByUnit, tracks.hp.byUnit] as Map<UnitId, unknown>[]) {
      for (const id of m.keys()) if (!unitSet.has(id)) { unitSet.add(id); unitIds.push(id); }
    }
    const facts = new Map<string, { specId?: number; hasteRating?: number }>();
    const combatantId = store.eventTypeId('COMBATANT_INFO');
    if (combatantId != null) {
      for (let i = 0; i < count; i++) {
        if (eventType[i] !== combatantId) continue;
        const guid = store.detail(i, 'playerGuid');
        if (typeof guid !== 'string' || guid === '') continue;
        const f: { specId?: number; hasteRating?: number } = {};
        const specId = store.detailNumber(i, 'specId');
        const haste = store.detailNumber(i, 'hasteRating');
        if (specId != null) f.specId = specId;
        if (haste != null) f.hasteRating = haste;
        facts.set(guid, f);
      }
    }
    const nameOfUnit = (id: UnitId) => store.actorName(id) || store.str(id);
    const units: ModelUnit[] = [];
    const unitById = new Map<UnitId, ModelUnit>();
    for (const unitId of unitIds) {
      const isPlayer = store.isPlayer(unitId);
      const u: ModelUnit = { unitId, name: nameOfUnit(unitId), isPlayer };
      if (isPlayer) {
        const f = facts.get(store.str(unitId));
        const role = roleOfSpec(f?.specId);
        if (role) u.role = role;
        if (f?.specId != null) u.specId = f.specId;
        if (f?.hasteRating != null) u.hasteRating = f.hasteRating;
        const gcd = f?.hasteRating != null
          ? gcdFromHaste(f.hasteRating)
          : estimateGcdMs(tracks.castsByUnit.get(unitId), hasteWindows(tracks.aurasByUnit.get(unitId)));
        if (gcd !== undefined) u.gcdMs = gcd;
      }
      units.push(u);
      unitById.set(unitId, u);
    }
    const isModelPlayer = (id: UnitId) => unitById.get(id)?.isPlayer === true;

    // 2. Spells seen in auras and casts.
    const seen = new Set<number>();
    for (const list of tracks.aurasByUnit.values()) for (const a of list) seen.add(a.spellId);
    for (const list of tracks.castsByUnit.values()) for (const c of list) seen.add(c.spellId);

    // 3. Casts; enemy casts carry the table's interrupt facts.
    const castsByUnit = new Map<UnitId, ModelCast[]>();
    for (const [unit, list] of tracks.castsByUnit) {
      if (table && !store.isPlayer(unit)) {
        castsByUnit.set(unit, list.map((c) => {
          const priority = table.interruptPriority(c.spellId);
          return priority ? { ...c, interruptible: true, dangerous: priority === 'dangerous' } : { ...c };
        }));
      } else {
        castsByUnit.set(unit, list.slice() as ModelCast[]);
      }
    }

    // 4. Cooldowns from each player's kit.
    const cooldownsByUnit = new Map<UnitId, CooldownEntry[]>();
    for (const u of units) {
      if (!u.isPlayer) continue;
      const startsBySpell = new Map<number, number[]>();
      for (const c of tracks.castsByUnit.get(u.unitId) ?? []) if (c.result !== 'failed') pushTo(startsBySpell, c.spellId, c.startMs);
      const entryOf = (k: { spellId: number; name: string; cooldownSeconds: number; kind: CooldownEntry['kind']; castIds: number[]; provides?: string[] }) => {
        const casts: number[] = [];
        for (const id of k.castIds) casts.push(...(startsBySpell.get(id) ?? []));
        casts.sort((a, b) => a - b);
        const e: CooldownEntry = { spellId: k.spellId, name: k.name, cooldownSeconds: k.cooldownSeconds, kind: k.kind, casts };
        if (k.provides && k.provides.length > 0) e.provides = k.provides.slice();
        return e;
      };
      const list = kitForSpec(u.specId).map(entryOf);
      for (const k of extraKitForSpec(u.specId)) {
        const e = entryOf(k);
        if (e.casts.length > 0) list.push(e);
      }
      if (list.length > 0) cooldownsByUnit.set(u.unitId, list);
    }

    // 5. Debuff facts.
    const dangerousDebuffs = new Set<number>();
    const dispellableBySpell = new Map<number, string[]>();
    if (table) {
      for (const id of seen) {
        if (!table.isDangerousDebuff(id)) continue;
        dangerousDebuffs.add(id);
        const cats = table.removableCategoriesOf(id);
        if (cats.length > 0) dispellableBySpell.set(id, cats.slice());
      }
    }

    // 6. Spell names.
    const spellNames = new Map<number, string>();
    for (const id of seen) spellNames.set(id, store.spellName(id) || `spell:${id}`);

    // 7. HP, as columns.
    const hpByUnit = new Map<UnitId, HpColumns>();
    for (const unit of tracks.hp.byUnit.keys()) {
      const track = tracks.hp.track(unit)!;
      const n = track.length;
      const cols: HpColumns = { ms: new Float64Array(n), currentHp: new Float64Array(n), maxHp: new Float64Array(n) };
      for (let k = 0; k < n; k++) {
        cols.ms[k] = track.ms[k]!;
        cols.currentHp[k] = track.currentHp[k]!;
        cols.maxHp[k] = track.maxHp[k]!;
      }
      hpByUnit.set(unit, cols);
    }

    // 8. Important buffs, first seen first.
    const importantBuffIds: number[] = [];
    const looked = new Set<number>();
    for (const list of tracks.aurasByUnit.values()) {
      for (const a of list) {
        if (a.auraType === 'DEBUFF' || looked.has(a.spellId)) continue;
        looked.add(a.spellId);
        if (isImportantBuff(a.spellId, table)) importantBuffIds.push(a.spellId);
      }
    }

    // 9. Buckets.
    const span = Math.max(0, lastMs - firstMs);
    const bucketMs = Math.max(MIN_BUCKET_MS, Math.ceil(Math.max(span, 1) / TARGET_BUCKETS));
    const buckets = Math.max(1, Math.floor(span / bucketMs) + 1);
    const zeros = () => new Array<number>(buckets).fill(0);
    const timeline = { bucketMs, startMs: firstMs, dmgDone: zeros(), dmgTaken: zeros(), healDone: zeros(), healTaken: zeros() };
    const bucketOf = (t: number) => Math.min(buckets - 1, Math.max(0, Math.floor((t - firstMs) / bucketMs)));
    const dmgDoneByUnit = new Map<UnitId, number[]>();
    const healDoneByUnit = new Map<UnitId, number[]>();
    const addBucket = (m: Map<UnitId, number[]>, unit: UnitId, b: number, v: number) => {
      let arr = m.get(unit);
      if (!arr) m.set(unit, (arr = zeros()));
      arr[b]! += v;
    };

    // 10. Name keys for crediting.
    const castSpells = new Map<UnitId, Set<number>>();
    const castByName = new Map<UnitId, Map<string, number>>();
    for (const u of units) {
      if (!u.isPlayer) continue;
      const ids = new Set<number>();
      const byName = new Map<string, number>();
      for (const c of tracks.castsByUnit.get(u.unitId) ?? []) {
        if (ids.has(c.spellId)) continue;
        ids.add(c.spellId);
        const name = store.spellName(c.spellId);
        if (name !== '' && !byName.has(name)) byName.set(name, c.spellId);
      }
      castSpells.set(u.unitId, ids);
      castByName.set(u.unitId, byName);
    }

    // 11. One pass over the range.
    // A melee hit belongs where its SWING_DAMAGE line lies: a landed twin outside the range is taken at its
    // attacker line (a killing swing written after ENCOUNTER_END), one inside whose attacker line is not, skipped.
    const edges = meleeEdges(store, start, end);
    const takeAt = edges.intoFrom.map((a, k) => [a, edges.into[k]!] as const).sort((x, y) => x[0] - y[0]);
    let maxType = maxOf(eventType, start, end);
    for (const l of edges.into) maxType = Math.max(maxType, eventType[l]!);
    const damageMask = maskOf(store, COUNTED_DAMAGE_EVENTS, maxType);
    const healMask = maskOf(store, HEAL_EVENTS, maxType);
    const swingMask = maskOf(store, ['SWING_DAMAGE', 'SWING_DAMAGE_LANDED'], maxType);
    const twins = meleeTwins(store);
    const diedId = store.eventTypeId('UNIT_DIED');
    const absorbedId = store.eventTypeId('SPELL_ABSORBED');
    const encStartId = store.eventTypeId('ENCOUNTER_START');
    const encEndId = store.eventTypeId('ENCOUNTER_END');

    const deaths: ModelDeath[] = [];
    const bookmarks: Bookmark[] = [];
    const encounters: ModelEncounter[] = [];
    const avoidableHits: AvoidableHit[] = [];
    const dmgByUnit = new Map<UnitId, DamageTaken[]>();
    const healByUnit = new Map<UnitId, HealTaken[]>();
    const rawIncoming = new Map<UnitId, IncomingHit[]>();
    const healingSpells = new Map<UnitId, Set<number>>();
    const credits = new Map<UnitId, Map<number, Credit[]>>();
    const powerByUnit = new Map<UnitId, Map<number, PowerPoint[]>>();
    let open: { startMs: number; name: string } | null = null;

    const credit = (src: UnitId, spell: number, t: number, amt: number) => {
      if (!(amt > 0)) return;
      const cast = castSpells.get(src);
      if (cast && cast.size > 0 && !cast.has(spell)) {
        const byName = castByName.get(src)!.get(store.spellName(spell));
        if (byName !== undefined) spell = byName;
      }
      let bySpell = credits.get(src);
      if (!bySpell) credits.set(src, (bySpell = new Map()));
      pushTo(bySpell, spell, { ms: t, amt });
    };
    const labelOf = (i: number) => {
      const name = store.detail(i, 'encounterName');
      return typeof name === 'string' && name !== '' ? name : 'Encounter';
    };

    // Both lists lie inside the range in record order: one comparison per record finds their next entry.
    let skipped = 0;
    let skipAt = edges.out[0] ?? -1;
    let taken = 0;
    let takeFrom = takeAt[0]?.[0] ?? -1;
    for (let x = start; x < end; x++) {
      // `i` is the record whose values count here: the record itself, or the landed twin taken at its attacker line.
      let i = x;
      let skip = false;
      if (x === skipAt) {
        skip = true;
        skipAt = edges.out[++skipped] ?? -1;
      }
      if (x === takeFrom) {
        i = takeAt[taken]![1];
        takeFrom = takeAt[++taken]?.[0] ?? -1;
      }
      const t = ts[x]!;
      if (!Number.isFinite(t)) continue;
      const type = eventType[i]!;
      if (skip) {
        // Its hit counts in the range of its attacker line.
      } else if ((damageMask[type] === 1 && twins[i] !== 1) || healMask[type] === 1) {
        const rawSrc = sourceGuid[i]!;
        const src = rawSrc === 0 ? 0 : store.ownerOf(rawSrc);
        const tgt = targetGuid[i]!;
        const srcPlayer = store.isPlayer(src);
        const tgtPlayer = store.isPlayer(tgt);
        const rawSpell = spellCol[i]!;
        const spell = rawSpell === ABSENT_SPELL ? null : rawSpell;
        const value = amountCol[i]!;
        const amount = Number.isFinite(value) ? value : 0;
        const b = bucketOf(t);
        if (damageMask[type] === 1) {
          // Damage to the group's own pets and guardians (a warlock's Soul Link onto his demon) is no damage done.
          if (srcPlayer && !store.isPlayer(store.ownerOf(tgt))) {
            timeline.dmgDone[b]! += amount;
            addBucket(dmgDoneByUnit, src, b, amount);
            if (spell != null) credit(src, spell, t, amount);
          }
          if (tgtPlayer && !srcPlayer) {
            timeline.dmgTaken[b]! += amount;
            if (table && spell != null && table.isAvoidable(spell)) avoidableHits.push({ ms: t, unitId: tgt, spellId: spell, amount });
          }
          if (tgtPlayer) {
            const absorbed = finiteOr0(store.detailNumber(i, 'absorbed'));
            if (amount > 0 || absorbed > 0) {
              pushTo(dmgByUnit, tgt, { ms: t, amount, absorbed });
              const spellId = spell ?? (swingMask[type] === 1 ? MELEE_SPELL_ID : 0);
              pushTo(rawIncoming, tgt, { ms: t, spellId, amount, absorbed, src: rawSrc });
            }
          }
        } else {
          const overheal = finiteOr0(store.detailNumber(i, 'overheal') ?? store.detailNumber(i, 'overhealing'));
          const effective = Math.max(0, amount - overheal);
          if (srcPlayer) {
            timeline.healDone[b]! += effective;
            addBucket(healDoneByUnit, src, b, effective);
            if (spell != null) {
              let set = healingSpells.get(src);
              if (!set) healingSpells.set(src, (set = new Set()));
              set.add(spell);
              credit(src, spell, t, effective);
            }
          }
          if (tgtPlayer) {
            timeline.healTaken[b]! += effective;
            if (effective > 0) pushTo(healByUnit, tgt, { ms: t, amount: effective });
          }
        }
      } else if (type === absorbedId) {
        // A shield's absorb is its caster's healing, as the summary's healing done counts it.
        const guid = store.detail(i, 'absorber.guid');
        const caster = typeof guid === 'string' && guid !== '' ? store.internIdOf(guid) : 0;
        const src = caster === 0 ? 0 : store.ownerOf(caster);
        const value = amountCol[i]!;
        if (src !== 0 && store.isPlayer(src) && Number.isFinite(value) && value > 0) {
          const b = bucketOf(t);
          timeline.healDone[b]! += value;
          addBucket(healDoneByUnit, src, b, value);
          const shield = store.detailNumber(i, 'shieldSpell.id');
          if (shield !== null) credit(src, shield, t, value);
        }
      } else if (type === diedId) {
        const tgt = targetGuid[i]!;
        if (tgt !== 0) {
          const isPlayer = store.isPlayer(tgt);
          // Feign Death and the like are no death.
          if (!isPlayer || isPlayerDeath(store as EventStore, i)) {
            const name = nameOfUnit(tgt);
            deaths.push({ ms: t, unitId: tgt, name, isPlayer });
            if (isPlayer) bookmarks.push({ ms: t, kind: 'death', label: name });
          }
        }
      } else if (type === encStartId) {
        const label = labelOf(i);
        bookmarks.push({ ms: t, kind: 'boss-start', label });
        open = { startMs: t, name: label };
      } else if (type === encEndId) {
        const label = labelOf(i);
        const flag = store.detail(i, 'success');
        const success = typeof flag === 'boolean' ? flag : flag === 1;
        bookmarks.push({ ms: t, kind: 'boss-end', label, success });
        encounters.push({ startMs: open?.startMs ?? firstMs, endMs: t, name: open?.name ?? label, success });
        open = null;
      }
      // Power is read from a record's advanced block: the others are not searched for it.
      const power = formatId[x] === ADVANCED ? store.powerSnapshot(x) : null;
      if (power && isModelPlayer(power.unitId)) {
        let byType = powerByUnit.get(power.unitId);
        if (!byType) powerByUnit.set(power.unitId, (byType = new Map()));
        let series = byType.get(power.powerType);
        if (!series) byType.set(power.powerType, (series = []));
        const last = series[series.length - 1];
        if (!last || last.current !== power.currentPower || last.max !== power.maxPower) {
          series.push({ ms: t, current: power.currentPower, max: power.maxPower });
        }
      }
    }

    // 12. An encounter the range does not close; bookmarks in time order.
    if (open) encounters.push({ startMs: open.startMs, endMs: lastMs, name: open.name });
    bookmarks.sort((a, b) => a.ms - b.ms);

    // 13. Credits to the latest success cast of the spell before them, within its window.
    for (const [unit, bySpell] of credits) {
      const casts = castsByUnit.get(unit);
      if (!casts) continue;
      const successes = new Map<number, ModelCast[]>();
      for (const c of casts) if (c.result === 'success') pushTo(successes, c.spellId, c);
      for (const [spell, list] of bySpell) {
        const cs = successes.get(spell);
        if (!cs) continue;
        let k = -1;
        for (const cr of list) {
          while (k + 1 < cs.length && cs[k + 1]!.startMs <= cr.ms) k++;
          if (k < 0) continue;
          const cast = cs[k]!;
          if (cr.ms <= cast.endMs + CREDIT_WINDOW_MS) cast.amount = (cast.amount ?? 0) + cr.amt;
        }
      }
    }

    // 14. Incoming damage merged per source and spell.
    const incomingByUnit = new Map<UnitId, IncomingHit[]>();
    for (const [unit, hits] of rawIncoming) {
      const entries: IncomingHit[] = [];
      const openEntries = new Map<string, { entry: IncomingHit; lastMs: number }>();
      for (const h of hits) {
        const key = `${h.src}|${h.spellId}`;
        const o = openEntries.get(key);
        if (o && h.ms - o.lastMs <= INCOMING_MERGE_MS) {
          o.entry.amount += h.amount;
          o.entry.absorbed += h.absorbed;
          o.lastMs = h.ms;
        } else {
          const entry = { ...h };
          entries.push(entry);
          openEntries.set(key, { entry, lastMs: h.ms });
        }
        if (!spellNames.has(h.spellId)) {
          const name = store.spellName(h.spellId)
            || (h.spellId === MELEE_SPELL_ID ? 'Melee' : h.spellId === 0 ? 'Environment' : `spell:${h.spellId}`);
          spellNames.set(h.spellId, name);
        }
      }
      entries.sort((a, b) => a.ms - b.ms);
      incomingByUnit.set(unit, entries);
    }

    // 15. Healer capacity: the share of each bucket the healer spent casting.
    const capacityByUnit = new Map<UnitId, number[]>();
    for (const u of units) {
      if (!u.isPlayer || u.specId == null || !HEALER_SPECS.has(u.specId)) continue;
      const casts = tracks.castsByUnit.get(u.unitId);
      if (!casts || casts.length === 0) continue;
      const all = CAPACITY_ALL_SPECS.has(u.specId);
      const heals = healingSpells.get(u.unitId);
      const extra = EXTRA_CAPACITY_SPELLS.get(u.specId);
      const windows = hasteWindows(tracks.aurasByUnit.get(u.unitId));
      const arr = zeros();
      for (const c of casts) {
        if (c.result === 'failed') continue;
        if (!all && !heals?.has(c.spellId) && !extra?.has(c.spellId)) continue;
        const gcd = gcdFromHaste(u.hasteRating ?? 0, { lust: insideAny(windows, c.startMs) });
        const busy = c.instant ? gcd : Math.max(c.endMs - c.startMs, gcd);
        accumulateBusy(arr, c.startMs, c.startMs + busy, firstMs, bucketMs, buckets);
      }
      for (let k = 0; k < arr.length; k++) if (arr[k]! > 1) arr[k] = 1;
      capacityByUnit.set(u.unitId, arr);
    }

    // 16. Names of cast targets and hit sources outside the model.
    const targetNames = new Map<UnitId, string>();
    const nameTarget = (id: UnitId) => {
      if (id === 0 || unitSet.has(id) || targetNames.has(id)) return;
      const name = store.actorName(id);
      if (name !== '') targetNames.set(id, name);
    };
    for (const list of castsByUnit.values()) for (const c of list) nameTarget(c.targetUnit);
    for (const list of incomingByUnit.values()) for (const h of list) nameTarget(h.src);

    return {
      firstMs: timed ? firstMs : null,
      lastMs: timed ? lastMs : null,
      units,
      aurasByUnit: tracks.aurasByUnit,
      castsByUnit, hpByUnit, powerByUnit, deaths, spellNames, importantBuffIds, bookmarks, targetNames, timeline,
      avoidableHits, encounters, dmgByUnit, healByUnit, incomingByUnit, cooldownsByUnit, dispellableBySpell,
      dangerousDebuffs, dmgDoneByUnit, healDoneByUnit, capacityByUnit,
    };
  }
}

function finiteOr0(x: number | null): number {
  return x != null && Number.isFinite(x) ? x : 0;
}

function insideAny(windows: readonly TimeSpan[], t: number): boolean {
  for (const w of windows) if (w.startMs <= t && t < w.endMs) return true;
  return false;
}

function maxOf(a: ArrayLike<number>, start: number, end: number): number {
  let m = 0;
  for (let i = start; i < end; i++) if (a[i]! > m) m = a[i]!;
  return m;
}

/** A per-type lookup covering every type id of the range, so the hot loop never reads past its end. */
function maskOf(store: ReplayStore, names: readonly string[], maxType: number): Uint8Array {
  const mask = new Uint8Array(maxType + 1);
  for (const name of names) {
    const id = store.eventTypeId(name);
    if (id != null && id <= maxType) mask[id] = 1;
  }
  return mask;
}

