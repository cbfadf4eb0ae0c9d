// The replay model of real logs against a plain reader of their text.
import { basename } from 'node:path';
import { describe, expect, it } from 'vitest';
import { usingRealParser } from '../analytics/test-store';
import { sharedStore } from '../../testing/shared-parse';
import {
  NIL_GUID, REAL_LOG_TIMEOUT_MS, TEXT_COUNTED_DAMAGE, TEXT_HEALS, blockLengthOf, lineAmount, lineSpellId, realBytes, realLogs, textSwingTwins,
  textLines,
} from '../testing/real-text';
import { ReplayModelBuilder } from './model-builder';
import { damageDone } from '../analytics/damage-done';
import { healingDone } from '../analytics/healing-done';
import { ReplayTracks } from './tracks';
import { NO_TIMES_MESSAGE, ReplayModelView } from '../../replay';

// Parsing a whole real log takes seconds; on a loaded machine many more.
const SLOW_MS = REAL_LOG_TIMEOUT_MS;

const pulls = realLogs('raid-manaforge-2026');
const dated = realLogs('mplus-df-10.1-dated').filter((f) => f.includes('freehold'));
const undated = realLogs('mplus-df-10.1').filter((f) => /freehold|icecrown/.test(f));
const skip = pulls.length === 0 ? 'real logs not found' : !usingRealParser() ? 'the wasm parser is not built' : '';

const isGuid = (s: string | undefined) => s !== undefined && /^([A-Z][A-Za-z]+-|0000000000000000$)/.test(s);
const add = <K>(m: Map<K, number>, k: K, v: number) => m.set(k, (m.get(k) ?? 0) + v);

/** Every number of a value, through maps, sets, arrays and records. */
function* numbersOf(value: unknown): Generator<number> {
  if (typeof value === 'number') yield value;
  else if (value instanceof Map) for (const [k, v] of value) yield* numbersOf(k), yield* numbersOf(v);
  else if (value instanceof Set || Array.isArray(value)) for (const v of value) yield* numbersOf(v);
  else if (value && typeof value === 'object') for (const v of Object.values(value)) yield* numbersOf(v);
}

async function modelOf(file: string, bytes: Uint8Array) {
  const store = await sharedStore(file, () => bytes);
  const range = { start: 0, end: store.count };
  const model = ReplayModelBuilder.build(ReplayTracks.build(store, range), store, null, range);
  return { store, model };
}

describe.skipIf(skip !== '')(`replay model of real logs${skip ? ` (skipped: ${skip})` : ''}`, () => {
  it.each([...pulls, ...dated].map((f) => [basename(f), f]))('%s', async (_name, file) => {
    const bytes = realBytes(file);
    const { store, model } = await modelOf(file, bytes);
    const view = new ReplayModelView(structuredClone(model));
    const lines = textLines(bytes);
    const blockLength = blockLengthOf(lines);
    const unitOf = (guid: string) => (guid === NIL_GUID ? 0 : store.internIdOf(guid));
    const ownerIsPlayer = (guid: string) => guid !== NIL_GUID && store.isPlayer(store.ownerOf(unitOf(guid)));

    let deaths = 0;
    let starts = 0;
    let ends = 0;
    let taken = 0;
    const hpSamples = new Map<string, number>();
    const hitsOn = new Map<string, number>();
    const done = new Map<number, number>();
    const twins = textSwingTwins(lines.map((l) => ({ ms: l.ms, f: l.fields })));
    for (const [k, { fields: f }] of lines.entries()) {
      const event = f[0]!;
      if (event === 'UNIT_DIED') {
        // A player's line ending in 1 is Feign Death and the like.
        if (f[5] !== NIL_GUID && !(f[5]!.startsWith('Player-') && f.at(-1) === '1')) deaths++;
      } else if (event === 'ENCOUNTER_START') starts++;
      else if (event === 'ENCOUNTER_END') ends++;
      const damage = TEXT_COUNTED_DAMAGE.has(event);
      // Both melee lines carry a snapshot: the attacker's, then the target's.
      if (damage || TEXT_HEALS.has(event)) {
        const at = 9 + (lineSpellId(f) === null ? 0 : 3);
        if (isGuid(f[at]) && f[at] !== NIL_GUID && Number(f[at + 3]) > 0 && Number(f[at + 2]) >= 0) add(hpSamples, f[at]!, 1);
      }
      if (!damage || twins.has(k)) continue;
      const amount = lineAmount(f, blockLength);
      // After the amount: base amount, overkill, school, resisted, blocked, absorbed.
      const absorbed = lineAmount(f, blockLength, 6);
      const toPlayer = f[5]!.startsWith('Player-');
      if (toPlayer && (amount > 0 || absorbed > 0)) add(hitsOn, f[5]!, 1);
      if (toPlayer && !ownerIsPlayer(f[1]!)) taken += amount;
      if (!toPlayer && ownerIsPlayer(f[1]!)) add(done, store.ownerOf(unitOf(f[1]!)), amount);
    }

    expect(model.deaths).toHaveLength(deaths);
    expect(model.bookmarks.filter((b) => b.kind === 'boss-start')).toHaveLength(starts);
    expect(model.bookmarks.filter((b) => b.kind === 'boss-end')).toHaveLength(ends);
    expect(new Map([...model.hpByUnit].map(([u, s]) => [store.str(u), s.ms.length]))).toEqual(hpSamples);
    expect(new Map([...model.dmgByUnit].map(([u, list]) => [store.str(u), list.length]))).toEqual(hitsOn);
    expect(model.timeline.dmgTaken.reduce((a, b) => a + b, 0)).toBe(taken);
    const elapsed = Math.max(1, (view.lastMs - view.firstMs) / 1000);
    const meters = new Map(view.metersAt(view.lastMs).dps.map((e) => [e.unitId, e.value * elapsed]));
    expect([...meters.keys()].sort()).toEqual([...done].filter(([, v]) => v > 0).map(([u]) => u).sort());
    for (const [unit, total] of done) if (total > 0) expect(meters.get(unit)! / total).toBeCloseTo(1, 9);
    // The replay's meters at the end say what the summary's damage and healing done say.
    const ctx = { store, segments: [] };
    const summary = { dps: damageDone.run(ctx).bySource, hps: healingDone.run(ctx).bySource };
    const atEnd = view.metersAt(view.lastMs);
    // The replay lists the players it saw act; one only ever hit (its shield soaking) has no card there.
    const listed = new Set(view.players().map((p) => p.unitId));
    for (const kind of ['dps', 'hps'] as const) {
      const meter = new Map(atEnd[kind].map((e) => [e.unitId, e.value * elapsed]));
      const expected = summary[kind].filter((e) => e.value > 0 && listed.has(e.id));
      expect([...meter.keys()].sort(), kind).toEqual(expected.map((e) => e.id).sort());
      for (const e of expected) expect(meter.get(e.id)! / e.value, kind).toBeCloseTo(1, 9);
    }
    expect(view.lastMs).toBeGreaterThan(view.firstMs);
    expect([...numbersOf(model)].some(Number.isNaN)).toBe(false);
  }, SLOW_MS);

  it.each(undated.map((f) => [basename(f), f]))('%s without a year: an empty model without times, nothing NaN, no view', async (_name, file) => {
    const { model } = await modelOf(file, realBytes(file));
    expect([model.firstMs, model.lastMs]).toEqual([null, null]);
    expect(() => new ReplayModelView(model)).toThrow(NO_TIMES_MESSAGE);
    expect([model.units, model.deaths, model.bookmarks, model.encounters]).toEqual([[], [], [], []]);
    expect(model.timeline.dmgDone).toEqual([0]);
    expect([...numbersOf(model)].some(Number.isNaN)).toBe(false);
  }, SLOW_MS);
});
