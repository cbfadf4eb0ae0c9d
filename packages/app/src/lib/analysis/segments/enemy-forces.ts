import type { DungeonEnemies, EnemyTables } from '../mechanics/bundle';
import type { Segment } from './types';

function normalise(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/** The dungeon's enemy table: exact name first, then a match ignoring case and punctuation. */
export function findDungeonEnemies(
  tables: EnemyTables | null | undefined,
  dungeonName: string | null | undefined,
): DungeonEnemies | null {
  if (!tables || !dungeonName) return null;
  if (Object.hasOwn(tables, dungeonName)) return tables[dungeonName];
  const want = normalise(dungeonName);
  for (const key of Object.keys(tables)) {
    if (normalise(key) === want) return tables[key];
  }
  return null;
}

const forcesIds = new WeakMap<object, ReadonlySet<number>>();

/** NPC ids that give forces in any table: segmentation counts them as enemies even when neutral. */
export function forcesNpcIds(tables: EnemyTables | null | undefined): ReadonlySet<number> {
  if (!tables || typeof tables !== 'object') return new Set();
  let ids = forcesIds.get(tables);
  if (ids) return ids;
  const out = new Set<number>();
  for (const table of Object.values(tables)) {
    const rows = table && typeof table.enemies === 'object' && table.enemies !== null ? table.enemies : {};
    for (const [key, e] of Object.entries(rows)) {
      if (/^\d+$/.test(key) && typeof e?.count === 'number' && e.count > 0) out.add(Number(key));
    }
  }
  forcesIds.set(tables, (ids = out));
  return ids;
}

/** Labels a trash segment with its enemies' names, forces and a short title; others come back unchanged. */
export function annotateEnemyForces(segment: Segment, table: DungeonEnemies | null | undefined): Segment {
  if (segment.kind !== 'trash' || !segment.enemies) return segment;
  const rows = table && typeof table.enemies === 'object' && table.enemies !== null ? table.enemies : null;
  let forces = 0;
  let bossArea = false;
  const enemies = segment.enemies.map((e) => {
    const info = rows && Object.hasOwn(rows, String(e.npcId)) ? rows[String(e.npcId)] : undefined;
    if (!info) return { ...e };
    const count = typeof info.count === 'number' && Number.isFinite(info.count) ? info.count : 0;
    forces += e.killed * count;
    if (info.encounterID !== undefined && info.encounterID !== null) bossArea = true;
    return { ...e, name: typeof info.name === 'string' ? info.name : '', count };
  });
  const named = enemies.filter((e) => e.name);
  const pool = named.length > 0 ? named : enemies;
  let title = pool
    .slice(0, 3)
    .map((e) => (e.name || `npc ${e.npcId}`) + (e.engaged > 1 ? ` ×${e.engaged}` : ''))
    .join(', ');
  if (pool.length > 3) title += ', …';
  const forcesTotal = table && typeof table.totalCount === 'number' ? table.totalCount : 0;
  return { ...segment, enemies, mdt: { forces, forcesTotal, bossArea, title } };
}
