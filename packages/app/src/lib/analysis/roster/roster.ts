// The players of a log or of a range, with spec and role where a combatant line gives them.
import { roleOfSpec, type Role } from '../../specs';
import type { ColumnarEventStore } from '../store';
import { clampRange, forEachCombatantLine, type RecordRange } from './combatant-lines';

export interface RosterEntry {
  guid: string;
  name: string;
  role?: Role;
  specId?: number;
}

export function buildRoster(store: ColumnarEventStore, range?: Partial<RecordRange>): RosterEntry[] {
  const specByGuid = new Map<string, number | undefined>();
  forEachCombatantLine(store, clampRange(store, range), (i, guid) => {
    const spec = store.detailNumber(i, 'specId');
    // A later line replaces an earlier one, a line without a spec keeps what we had.
    if (spec != null) specByGuid.set(guid, spec);
    else if (!specByGuid.has(guid)) specByGuid.set(guid, undefined);
  });
  // Within a range that has combatant lines, only those players took part.
  const limitToLines = range !== undefined && specByGuid.size > 0;

  const roster: RosterEntry[] = [];
  for (const unit of store.actorIds()) {
    if (!store.isPlayer(unit)) continue;
    const name = store.actorName(unit);
    if (name === '') continue;
    const guid = store.str(unit);
    if (limitToLines && !specByGuid.has(guid)) continue;
    const entry: RosterEntry = { guid, name };
    const specId = specByGuid.get(guid);
    const role = roleOfSpec(specId);
    if (role) entry.role = role;
    if (specId !== undefined) entry.specId = specId;
    roster.push(entry);
  }
  return roster;
}
