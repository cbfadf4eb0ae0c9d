import { describe, expect, it } from 'vitest';
import { CORE_MISSING, coreAvailable, log, storeFromText, units, type LogBuilder } from '../testing';
import { segmentPulls } from './segment-pulls';

const hasCore = coreAvailable();
if (!hasCore) console.warn(`skipping segmentation tests: ${CORE_MISSING}`);

const me = units.player('Tank', 1);
const mob = units.npc(100, 'Guard', 1);
const mob2 = units.npc(100, 'Guard', 2);
const caster = units.npc(50, 'Caster', 3);

async function segments(b: LogBuilder) {
  return segmentPulls(await storeFromText(b.text()));
}

/** Hits on one enemy at the given seconds. */
function hits(seconds: number[]): LogBuilder {
  const b = log().header();
  for (const s of seconds) b.damage(s * 1000, me, mob);
  return b;
}

describe.skipIf(!hasCore)('segmentPulls', () => {
  it.each([
    { name: 'one pull 0–5 s', at: [0, 2, 5], want: [[0, 5000]] },
    { name: 'a gap of exactly 3.5 s does not split', at: [0, 3.5, 7], want: [[0, 7000]] },
    { name: 'a 4 s gap splits into two short pulls, both dropped', at: [0, 2, 6], want: [] },
    { name: '2,999 ms is too short', at: [0, 2.999], want: [] },
    { name: '3,000 ms is long enough', at: [0, 3], want: [[0, 3000]] },
  ])('$name', async ({ at, want }) => {
    const segs = await segments(hits(at));
    expect(segs.map((s) => [s.startMs! - segs[0].startMs!, s.endMs! - segs[0].startMs!])).toEqual(want);
    for (const s of segs) expect(s).toMatchObject({ kind: 'trash', mobCount: 1, enemies: [{ npcId: 100, engaged: 1, killed: 0 }] });
  });

  it('cuts records so that a trash segment spans its first to last damage', async () => {
    const segs = await segments(hits([0, 1, 4]));
    expect(segs).toHaveLength(1);
    expect(segs[0]).toMatchObject({ index: 0, startIdx: 1, endIdx: 4, durationMs: 4000 });
  });

  it.each([
    ['hostile hits hostile', () => log().header().damage(0, mob, mob2).damage(4000, mob, mob2)],
    ['friendly hits friendly', () => log().header().damage(0, me, units.player('Healer', 2)).damage(4000, me, units.player('Healer', 2))],
    ['hostile unit without a creature GUID', () => log().header().damage(0, me, { ...units.player('Enemy', 9), flags: 0x548 }).damage(4000, me, { ...units.player('Enemy', 9), flags: 0x548 })],
    ['environmental damage and damage shields', () => log().header().damage(0, me, mob, { event: 'DAMAGE_SHIELD' }).damage(4000, me, mob, { event: 'DAMAGE_SHIELD' })],
  ])('ignores damage when %s', async (_name, make) => {
    expect(await segments(make())).toEqual([]);
  });

  it('counts an enemy hitting a player, and kills while the pull is open', async () => {
    const b = log().header()
      .damage(0, mob, me)
      .damage(1000, me, mob2)
      .damage(1500, me, caster)
      .unitDied(2000, mob)
      .damage(4000, me, mob2);
    const [seg] = await segments(b);
    expect(seg.mobCount).toBe(3);
    expect(seg.enemies).toEqual([
      { npcId: 100, engaged: 2, killed: 1 },
      { npcId: 50, engaged: 1, killed: 0 },
    ]);
  });

  it('lists NPCs with equal engagement by id', async () => {
    const b = log().header();
    for (let k = 0; k < 3; k++) b.damage(k * 100, me, units.npc(100, 'Guard', 10 + k)).damage(k * 100 + 50, me, units.npc(50, 'Caster', 20 + k));
    b.damage(3500, me, units.npc(100, 'Guard', 10));
    const [seg] = await segments(b);
    expect(seg.enemies!.map((e) => [e.npcId, e.engaged])).toEqual([[50, 3], [100, 3]]);
  });

  it('fights a neutral NPC only when its id is listed as a forces-giving enemy', async () => {
    const crew = { ...units.npc(130521, 'Deckhand', 4), flags: 0xa28 };
    const b = log().header().damage(0, me, crew).damage(2000, crew, me).unitDied(3500, crew).damage(4000, me, mob);
    expect((await segments(b)).length).toBe(0);
    const listed = segmentPulls(await storeFromText(b.text()), { enemyNpcIds: new Set([130521]) });
    expect(listed.map((s) => s.enemies)).toEqual([[{ npcId: 100, engaged: 1, killed: 0 }, { npcId: 130521, engaged: 1, killed: 1 }]]);
    // Listed or not, a neutral NPC fighting a hostile one makes no pull.
    const brawl = log().header().damage(0, crew, mob).damage(4000, mob, crew);
    expect(segmentPulls(await storeFromText(brawl.text()), { enemyNpcIds: new Set([130521]) })).toEqual([]);
  });

  it('adds no kill to a pull already closed', async () => {
    const b = hits([0, 3]).damage(10_000, me, caster).damage(13_000, me, caster).unitDied(13_500, mob);
    const segs = await segments(b);
    expect(segs.map((s) => s.enemies)).toEqual([[{ npcId: 100, engaged: 1, killed: 0 }], [{ npcId: 50, engaged: 1, killed: 0 }]]);
  });

  it('counts a unit fought again in a later pull once there, with its kill there only', async () => {
    const b = hits([0, 3]).damage(10_000, me, mob).damage(11_000, me, caster).damage(13_000, me, mob).unitDied(13_500, mob);
    const segs = await segments(b);
    expect(segs.map((s) => [s.mobCount, s.enemies])).toEqual([
      [1, [{ npcId: 100, engaged: 1, killed: 0 }]],
      [2, [{ npcId: 50, engaged: 1, killed: 0 }, { npcId: 100, engaged: 1, killed: 1 }]],
    ]);
  });

  it('closes trash at an encounter start and keeps encounter records out of trash', async () => {
    const b = hits([0, 3])
      .encounterStart(4000, 2562, 'Boss', 8, 2526)
      .damage(5000, me, mob)
      .damage(9000, me, mob)
      .encounterEnd(10_000, 2562, 'Boss', 8, 1, 6000)
      .damage(10_500, me, mob)
      .damage(14_000, me, mob);
    const segs = await segments(b);
    expect(segs.map((s) => [s.index, s.kind, s.startIdx, s.endIdx])).toEqual([
      [0, 'trash', 1, 3],
      [1, 'encounter', 3, 7],
      [2, 'trash', 7, 9],
    ]);
    expect(segs[0].endMs! - segs[0].startMs!).toBe(3000);
    expect(segs[1]).toMatchObject({ encounterId: 2562, name: 'Boss', difficultyId: 8, success: true, durationMs: 6000 });
  });

  it.each([
    ['a boolean false', false, false],
    ['the number 1', 1, true],
    ['the number 0', 0, false],
  ])('reads success from %s', async (_n, success, want) => {
    const b = log().header().encounterStart(0, 1, 'Boss', 16).encounterEnd(1000, 1, 'Boss', 16, success);
    const [seg] = await segments(b);
    expect(seg.success).toBe(want);
  });

  it('runs an encounter without end to the end of the log, without success', async () => {
    const b = log().header().encounterStart(0, 7, 'Boss', 16).damage(1000, me, mob).damage(8000, me, mob);
    const segs = await segments(b);
    expect(segs).toHaveLength(1);
    expect(segs[0]).toMatchObject({ kind: 'encounter', startIdx: 1, endIdx: 4, durationMs: 8000 });
    expect('success' in segs[0]).toBe(false);
  });

  it('scans past a second start to the first end', async () => {
    const b = log().header().encounterStart(0, 1, 'A', 16).encounterStart(500, 2, 'B', 16).encounterEnd(900, 2, 'B', 16, true);
    const segs = await segments(b);
    expect(segs.map((s) => [s.startIdx, s.endIdx, s.name])).toEqual([[1, 4, 'A']]);
  });

  it('gives no segments for an empty log and survives time going backwards', async () => {
    expect(await segments(log())).toEqual([]);
    const back = await segments(hits([10, 9, 8, 20]));
    expect(back.every((s) => s.endIdx > s.startIdx)).toBe(true);
  });
});
