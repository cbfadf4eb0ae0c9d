// Counting analytics checked against counts taken straight from the text of real logs.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { buildCombatants, buildRoster } from '../roster';
import { createRegistry } from './list';
import type { DeathsValue } from './deaths';
import type { SourceCount } from './event-counts';
import { storeOf, usingRealParser } from './test-store';

const HERE = fileURLToPath(new URL('.', import.meta.url));

const REAL = resolve(HERE, '../../../../../../../shared/testdata/real');
const files = existsSync(REAL)
  ? ['mplus-df-10.1', 'raid-manaforge-2026'].flatMap((d) =>
      readdirSync(join(REAL, d)).filter((f) => f.endsWith('.gz')).map((f) => join(REAL, d, f)))
  : [];
const skipReason = !existsSync(REAL)
  ? `real logs not found at ${REAL}`
  : !usingRealParser()
    ? 'the wasm parser is not built (set QUELLMIR_PARSER_WASM)'
    : '';

interface TextCounts {
  playerDeaths: number;
  interrupts: Map<string, number>;
  dispels: Map<string, number>;
  combatants: Set<string>;
  /** Per player, from its last combatant line: spec id, gear items, aura count. */
  lines: Map<string, { specId: number; items: number[]; auras: number }>;
}

/** The top-level bracketed groups of a text, e.g. "[a],(b),[c]" → ["[a]", "(b)", "[c]"]. */
function groups(text: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let from = 0;
  for (let k = 0; k < text.length; k++) {
    const c = text[k];
    if (c === '[' || c === '(') {
      if (depth++ === 0) from = k;
    } else if ((c === ']' || c === ')') && --depth === 0) out.push(text.slice(from, k + 1));
  }
  return out;
}

// Whatever the layout, the spec id is the field just before the first list, then come talents,
// pvp talents, gear and auras.
function combatantLine(fields: string) {
  const open = fields.indexOf(',[');
  const specId = Number(fields.slice(0, open).split(',').at(-1));
  const [, , gear = '', auras = ''] = groups(fields.slice(open + 1));
  const items = groups(gear.slice(1, -1)).map((g) => Number(g.slice(1).split(',')[0])).filter((id) => id !== 0);
  const auraCount = auras.slice(1, -1).split(',').filter((x) => x !== '' && !/^-?\d+$/.test(x)).length;
  return { specId, items, auras: auraCount };
}

function countText(text: string): TextCounts {
  const counts: TextCounts = { playerDeaths: 0, interrupts: new Map(), dispels: new Map(), combatants: new Set(), lines: new Map() };
  const bump = (m: Map<string, number>, k: string) => m.set(k, (m.get(k) ?? 0) + 1);
  for (const line of text.split('\n')) {
    const at = line.indexOf('  ');
    if (at < 0) continue;
    const f = line.slice(at + 2).split(',');
    if (f[0] === 'UNIT_DIED' && f[5]?.startsWith('Player-')) counts.playerDeaths++;
    else if (f[0] === 'SPELL_INTERRUPT' && f[1] !== '0000000000000000') bump(counts.interrupts, f[1]!);
    else if (f[0] === 'SPELL_DISPEL' && f[1] !== '0000000000000000') bump(counts.dispels, f[1]!);
    else if (f[0] === 'COMBATANT_INFO') {
      counts.combatants.add(f[1]!);
      counts.lines.set(f[1]!, combatantLine(line.slice(at + 2)));
    }
  }
  return counts;
}

describe.skipIf(skipReason !== '')(`real logs${skipReason ? ` (skipped: ${skipReason})` : ''}`, () => {
  const registry = createRegistry();

  it.each(files.map((f) => [f.slice(REAL.length + 1), f]))('%s', (_name, file) => {
    const bytes = gunzipSync(readFileSync(file));
    const expected = countText(new TextDecoder().decode(bytes));
    const store = storeOf(bytes);
    const ctx = { store, segments: [] };
    const value = <V>(id: string) => registry.get(id)!.run(ctx) as V;
    const bySourceGuid = (v: SourceCount) => new Map(v.bySource.map((e) => [store.str(e.id), e.value]));

    expect(value<DeathsValue>('deaths').count).toBe(expected.playerDeaths);
    const interrupts = value<SourceCount>('interrupts');
    expect(bySourceGuid(interrupts)).toEqual(expected.interrupts);
    const dispels = value<SourceCount>('dispels');
    expect(bySourceGuid(dispels)).toEqual(expected.dispels);
    const roster = buildRoster(store, { start: 0, end: store.count });
    // The roster lists actors only: a player with a combatant line who never shows up in an event is left out.
    const named = new Set([...store.actorIds()].filter((id) => store.actorName(id) !== '').map((id) => store.str(id)));
    expect(new Set(roster.map((r) => r.guid))).toEqual(new Set([...expected.combatants].filter((g) => named.has(g))));
    for (const r of roster) expect(r.specId, r.guid).toBe(expected.lines.get(r.guid)!.specId);
    const combatants = buildCombatants(store);
    expect(combatants.map((c) => [c.guid, c.specId, c.gear.map((g) => g.itemId), c.auras.length]))
      .toEqual([...expected.lines].map(([guid, l]) => [guid, l.specId, l.items, l.auras]));

    for (const result of registry.run(ctx)) expect(JSON.parse(JSON.stringify(result))).toStrictEqual(result);
  });
});
