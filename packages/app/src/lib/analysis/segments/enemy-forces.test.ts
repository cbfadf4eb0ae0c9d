import { describe, expect, it } from 'vitest';
import type { DungeonEnemies } from '../mechanics/bundle';
import { annotateEnemyForces, findDungeonEnemies } from './enemy-forces';
import { summarizeBosses } from './bosses';
import type { Segment } from './types';

const TABLE: DungeonEnemies = {
  totalCount: 460,
  enemies: {
    '100': { name: 'Guard', count: 4 },
    '101': { name: 'Caster', count: 5 },
    '102': { name: 'Hound', count: 1 },
    '103': { name: 'Lieutenant', count: 8 },
    '200': { name: 'Boss', count: 0, encounterID: 2562 },
  },
};

function trash(enemies: { npcId: number; engaged: number; killed: number }[]): Segment {
  return { index: 0, kind: 'trash', startIdx: 0, endIdx: 10, startMs: 0, endMs: 5000, durationMs: 5000, enemies, mobCount: 3 };
}

describe('annotateEnemyForces', () => {
  it.each([
    {
      name: 'adds forces of killed units only',
      enemies: [{ npcId: 100, engaged: 3, killed: 2 }, { npcId: 101, engaged: 1, killed: 1 }],
      mdt: { forces: 13, forcesTotal: 460, bossArea: false, title: 'Guard ×3, Caster' },
    },
    {
      name: 'marks a boss area and cuts the title at three',
      enemies: [
        { npcId: 100, engaged: 2, killed: 0 },
        { npcId: 101, engaged: 1, killed: 0 },
        { npcId: 102, engaged: 1, killed: 1 },
        { npcId: 200, engaged: 1, killed: 1 },
      ],
      mdt: { forces: 1, forcesTotal: 460, bossArea: true, title: 'Guard ×2, Caster, Hound, …' },
    },
    {
      name: 'titles named enemies only when some are known',
      enemies: [{ npcId: 999, engaged: 5, killed: 5 }, { npcId: 103, engaged: 1, killed: 1 }],
      mdt: { forces: 8, forcesTotal: 460, bossArea: false, title: 'Lieutenant' },
    },
    {
      name: 'falls back to npc ids when none is known',
      enemies: [{ npcId: 7, engaged: 2, killed: 2 }, { npcId: 8, engaged: 1, killed: 0 }],
      mdt: { forces: 0, forcesTotal: 460, bossArea: false, title: 'npc 7 ×2, npc 8' },
    },
  ])('$name', ({ enemies, mdt }) => {
    const seg = trash(enemies);
    const out = annotateEnemyForces(seg, TABLE);
    expect(out.mdt).toEqual(mdt);
    expect(seg.mdt).toBeUndefined(); // the input segment is not changed
  });

  it('copies name and count into known entries', () => {
    const out = annotateEnemyForces(trash([{ npcId: 101, engaged: 2, killed: 1 }, { npcId: 9, engaged: 1, killed: 0 }]), TABLE);
    expect(out.enemies).toEqual([
      { npcId: 101, engaged: 2, killed: 1, name: 'Caster', count: 5 },
      { npcId: 9, engaged: 1, killed: 0 },
    ]);
  });

  it('labels without a table and leaves encounters alone', () => {
    expect(annotateEnemyForces(trash([{ npcId: 5, engaged: 1, killed: 1 }]), null).mdt).toEqual({
      forces: 0,
      forcesTotal: 0,
      bossArea: false,
      title: 'npc 5',
    });
    const enc: Segment = { index: 0, kind: 'encounter', startIdx: 0, endIdx: 2, startMs: 0, endMs: 1, durationMs: 1 };
    expect(annotateEnemyForces(enc, TABLE)).toBe(enc);
  });
});

describe('findDungeonEnemies', () => {
  const tables = { 'Algethar Academy': TABLE, Uldaman: { totalCount: 1, enemies: {} } };
  it.each([
    ["Algeth'ar Academy", TABLE],
    ['algethar academy', TABLE],
    ['Uldaman', tables.Uldaman],
    ['Nowhere', null],
    ['', null],
    [null, null],
    ['toString', null], // not an inherited property
  ])('%j', (name, want) => {
    expect(findDungeonEnemies(tables, name)).toBe(want);
  });
  it('gives none without tables', () => {
    expect(findDungeonEnemies(undefined, 'Uldaman')).toBeNull();
  });
});

describe('summarizeBosses', () => {
  const enc = (index: number, encounterId: number | undefined, success: boolean | undefined, durationMs: number, extra: Partial<Segment> = {}): Segment => ({
    index,
    kind: 'encounter',
    startIdx: index * 10,
    endIdx: index * 10 + 5,
    startMs: index * 1000,
    endMs: index * 1000 + durationMs,
    durationMs,
    ...(encounterId !== undefined ? { encounterId } : {}),
    ...(success !== undefined ? { success } : {}),
    ...extra,
  });

  it('groups pulls per boss in order of first pull', () => {
    const bosses = summarizeBosses([
      enc(0, 3130, false, 100, { name: 'Naazindhri', difficultyId: 14 }),
      enc(1, 3131, undefined, 50),
      { index: 2, kind: 'trash', startIdx: 20, endIdx: 25, startMs: 0, endMs: 1, durationMs: 1 },
      enc(3, 3130, false, 200, { difficultyId: 15 }),
      enc(4, 3130, true, 300),
      enc(5, undefined, true, 10),
    ]);
    expect(bosses.map((b) => [b.encounterId, b.name, b.pulls, b.killed, b.killTimeMs, b.difficultyId])).toEqual([
      [3130, 'Naazindhri', 3, true, 300, 14],
      [3131, 'Encounter 3131', 1, false, undefined, undefined],
    ]);
    expect(bosses[0].attempts.map((a) => [a.segmentIndex, a.success])).toEqual([[0, false], [3, false], [4, true]]);
    expect(Object.keys(bosses[1])).toEqual(['encounterId', 'name', 'attempts', 'pulls', 'killed']);
  });

  it('lets a later kill set the kill time', () => {
    const [b] = summarizeBosses([enc(0, 1, true, 100), enc(1, 1, true, 80)]);
    expect(b.killTimeMs).toBe(80);
  });
});
