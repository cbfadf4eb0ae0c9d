// What the Node and Chromium pipeline splits measure alike: each analytic's own time, and the
// after-parse floor's pass.
import { createRegistry } from '../packages/app/src/lib/analysis/analytics';
import type { ColumnarEventStore } from '../packages/app/src/lib/analysis/store';

export type Spent = Record<string, { first: number; rest: number; calls: number }>;

/** A registry whose analytics note their own time in `spent`: the first call (which builds the shared
 * per-store indexes it asks for first) apart from later calls over other runs and pulls. */
export function timedRegistry(): { registry: ReturnType<typeof createRegistry>; spent: Spent } {
  const registry = createRegistry();
  const spent: Spent = {};
  for (const def of registry.all()) {
    const run = def.run.bind(def);
    def.run = (ctx) => {
      const t = performance.now();
      const value = run(ctx);
      const ms = performance.now() - t;
      const e = (spent[def.id] ??= { first: 0, rest: 0, calls: 0 });
      if (e.calls++ === 0) e.first = ms;
      else e.rest += ms;
      return value;
    };
  }
  return { registry, spent };
}

/** The floor's pass: every record's event, units, spell, amount and time, and every side value's name and
 * integer slot (where the hit point snapshots live). */
export function onePass(s: ColumnarEventStore): number {
  const { eventType, sourceGuid, targetGuid, spellId, amount, ts, sideOffsets, sideField, sideValue } = s;
  let acc = 0;
  for (let i = 0; i < s.count; i++) {
    acc += eventType[i]! + sourceGuid[i]! + targetGuid[i]! + spellId[i]! + amount[i]! + (ts[i]! > 0 ? 1 : 0);
    for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) acc += sideField[k]! + sideValue[k]!;
  }
  return acc;
}
