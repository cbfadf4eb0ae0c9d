// The analytics stop reading a record's side values once they have found the fields they ask for:
// that is exact only while the parser writes each of those fields at most once per record.
import { describe, expect, it } from 'vitest';
import { ADVANCED, DAMAGE_EVENTS, HEAL_EVENTS } from '../store';
import { eventMask } from './helpers';
import { storeOf, usingRealParser } from './test-store';
import { REAL_LOG_TIMEOUT_MS, realBytes, realLogs } from '../testing/real-text';

const CASES: [string, readonly string[], boolean, string[]][] = [
  ['the hit point snapshot of advanced damage and heal records', [...DAMAGE_EVENTS, ...HEAL_EVENTS], true, ['infoGuid', 'currentHp', 'maxHp']],
  ['the overheal of heal records', HEAL_EVENTS, false, ['overheal', 'overhealing']],
  ['the blocked and absorbed amounts of melee swings', ['SWING_DAMAGE', 'SWING_DAMAGE_LANDED'], false, ['blocked', 'absorbed']],
];

describe.skipIf(!usingRealParser())('fields read once per record, on the real logs', () => {
  const logs = [...realLogs('mplus-df-10.1-dated'), ...realLogs('mplus-df-10.1'), ...realLogs('raid-manaforge-2026').slice(0, 2)];
  it.skipIf(logs.length === 0)(
    'no record holds one of them twice',
    () => {
      for (const path of logs) {
        const store = storeOf(realBytes(path));
        for (const [what, events, advancedOnly, fields] of CASES) {
          const mask = eventMask(store, events);
          const names = fields.map((n) => store.fieldOf(n));
          let records = 0;
          let repeated = 0;
          for (let i = 0; i < store.count; i++) {
            if (!mask[store.eventType[i]!] || (advancedOnly && store.formatId[i] !== ADVANCED)) continue;
            records++;
            const counts = names.map(() => 0);
            for (let k = store.sideOffsets[i]!; k < store.sideOffsets[i + 1]!; k++) {
              const f = names.indexOf(store.sideField[k]!);
              if (f >= 0) counts[f]!++;
            }
            if (counts.some((c) => c > 1)) repeated++;
          }
          expect(records, `${path}: ${what}`).toBeGreaterThan(0);
          expect(repeated, `${path}: ${what}`).toBe(0);
        }
      }
    },
    REAL_LOG_TIMEOUT_MS,
  );
});
