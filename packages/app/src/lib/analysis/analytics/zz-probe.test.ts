import { it } from 'vitest';
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { storeOf } from './test-store';
it('probe', () => {
  for (const f of ['mplus-df-10.1/WoWCombatLog-050923_172619_7_freehold.txt.gz']) {
    const store = storeOf(gunzipSync(readFileSync('/work/shared/testdata/real/' + f)));
    const id = store.eventTypeId('COMBATANT_INFO');
    for (let i = 0; i < store.count; i++) if (store.eventType[i] === id) { const d = store.details(i); for (const k in d) if (typeof d[k] === 'string') d[k] = (d[k] as string).slice(0, 40); console.log(d); break; }
    for (let i = 0; i < 3; i++) console.log(store.recordKind[i], store.details(i), store.eventTypeName(store.eventType[i]!));
  }
});
