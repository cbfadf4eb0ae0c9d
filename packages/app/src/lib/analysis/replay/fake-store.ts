// A small stand-in for the event store with exactly the operations the replay model builder reads,
// for table cases the log text cannot express directly (absorbed-only hits, owners, power points).
import type { PowerSnapshot, SideValue } from '../store';
import type { ReplayStore } from './model-builder';
import { ADVANCED } from '../store';

export interface FakeEvent {
  t: number;
  type: string;
  src?: number;
  dst?: number;
  spell?: number;
  amount?: number;
  side?: Record<string, SideValue>;
  power?: { unit: number; type: number; current: number; max: number };
}

export interface FakeWorld {
  /** Unit id → GUID text; "Player-" GUIDs are players. */
  guids: Record<number, string>;
  names?: Record<number, string>;
  spellNames?: Record<number, string>;
  /** Pet or guardian → owner. */
  owners?: Record<number, number>;
}

export const ABSENT = -2147483648;

export function fakeStore(events: readonly FakeEvent[], world: FakeWorld): ReplayStore {
  const typeIds = new Map<string, number>();
  const typeOf = (name: string) => {
    let id = typeIds.get(name);
    if (id === undefined) typeIds.set(name, (id = typeIds.size + 1));
    return id;
  };
  const n = events.length;
  const ts = new Float64Array(n);
  const eventType = new Uint32Array(n);
  const sourceGuid = new Uint32Array(n);
  const targetGuid = new Uint32Array(n);
  const spellId = new Int32Array(n);
  const amount = new Float64Array(n);
  // A record with power carries an advanced block, as in the store.
  const formatId = new Uint8Array(n);
  events.forEach((e, i) => {
    formatId[i] = e.power ? ADVANCED : 0;
    ts[i] = e.t;
    eventType[i] = typeOf(e.type);
    sourceGuid[i] = e.src ?? 0;
    targetGuid[i] = e.dst ?? 0;
    spellId[i] = e.spell ?? ABSENT;
    amount[i] = e.amount ?? 0;
  });
  const detail = (i: number, field: string): SideValue => events[i]?.side?.[field] ?? null;
  return {
    count: n,
    ts,
    eventType,
    formatId,
    sourceGuid,
    targetGuid,
    spellId,
    amount,
    eventTypeId: (name: string) => typeIds.get(name) ?? null,
    detail,
    detailNumber: (i: number, field: string) => {
      const v = detail(i, field);
      return typeof v === 'number' ? v : null;
    },
    isPlayer: (id: number) => (world.guids[id] ?? '').startsWith('Player-'),
    ownerOf: (id: number) => world.owners?.[id] ?? id,
    actorName: (id: number) => world.names?.[id] ?? '',
    spellName: (id: number) => world.spellNames?.[id] ?? '',
    str: (id: number) => world.guids[id] ?? '',
    internIdOf: (text: string) => Number(Object.keys(world.guids).find((k) => world.guids[Number(k)] === text) ?? 0),
    powerSnapshot: (i: number): PowerSnapshot | null => {
      const p = events[i]?.power;
      return p ? { unitId: p.unit, powerType: p.type, currentPower: p.current, maxPower: p.max } : null;
    },
  } as ReplayStore;
}
