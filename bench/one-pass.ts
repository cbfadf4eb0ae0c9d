// The after-parse floor's pass, shared by the Node and Chromium splits: every record's event, units,
// spell, amount and time, and every side value's name and integer slot (where the hit point snapshots live).
import type { ColumnarEventStore } from '../packages/app/src/lib/analysis/store';

export function onePass(s: ColumnarEventStore): number {
  const { eventType, sourceGuid, targetGuid, spellId, amount, ts, sideOffsets, sideName } = s;
  const ival = s.sideIval;
  const words = new Int32Array(ival.buffer, ival.byteOffset, ival.length * 2);
  let acc = 0;
  for (let i = 0; i < s.count; i++) {
    acc += eventType[i]! + sourceGuid[i]! + targetGuid[i]! + spellId[i]! + amount[i]! + (ts[i]! > 0 ? 1 : 0);
    for (let k = sideOffsets[i]!, stop = sideOffsets[i + 1]!; k < stop; k++) acc += sideName[k]! + words[2 * k]!;
  }
  return acc;
}
