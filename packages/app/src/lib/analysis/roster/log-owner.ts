// The player who recorded the log: the first unit flagged "mine" that is a player.
import type { ColumnarEventStore } from '../store';

export interface LogOwner {
  unitId: number;
  guid: string;
  name: string;
}

const AFFILIATION_MASK = 0x0f;
const AFFILIATION_MINE = 0x01;

export function findLogOwner(store: ColumnarEventStore): LogOwner | null {
  const { sourceGuid, targetGuid } = store;
  const src = store.sourceFlags;
  const dst = store.targetFlags;
  const pick = (unit: number, lowFlags: number): LogOwner | null => {
    if ((lowFlags & AFFILIATION_MASK) !== AFFILIATION_MINE || !store.isPlayer(unit)) return null;
    const guid = store.str(unit);
    return { unitId: unit, guid, name: store.actorName(unit) || guid };
  };
  for (let i = 0; i < store.count; i++) {
    const owner = pick(sourceGuid[i]!, src[i]!) ?? pick(targetGuid[i]!, dst[i]!);
    if (owner) return owner;
  }
  return null;
}
