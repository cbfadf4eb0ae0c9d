// Walks the COMBATANT_INFO records of a record range.
import type { ColumnarEventStore } from '../store';

export interface RecordRange {
  start: number;
  end: number;
}

export function clampRange(store: ColumnarEventStore, range?: Partial<RecordRange>): RecordRange {
  const clamp = (i: number | undefined, fallback: number) =>
    i === undefined || Number.isNaN(i) ? fallback : Math.min(Math.max(Math.trunc(i), 0), store.count);
  const start = clamp(range?.start, 0);
  return { start, end: Math.max(start, clamp(range?.end, store.count)) };
}

/** Calls `visit` with each COMBATANT_INFO record index and its player GUID text (non-empty). */
export function forEachCombatantLine(
  store: ColumnarEventStore,
  range: RecordRange,
  visit: (i: number, playerGuid: string) => void,
): void {
  for (const i of store.positionsIn(store.eventTypeId('COMBATANT_INFO'), range.start, range.end)) {
    const guid = store.detail(i, 'playerGuid');
    if (typeof guid === 'string' && guid !== '') visit(i, guid);
  }
}
