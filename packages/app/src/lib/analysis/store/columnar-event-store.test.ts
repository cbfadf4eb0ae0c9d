import { describe, expect, it } from 'vitest';
import { CORE_MISSING, coreAvailable, loadCore, log, parseInto, storeFromText, units } from '../testing';
import { BASE_MS } from '../testing/log-builder';
import { ColumnarEventStore, lowerBound } from './columnar-event-store';

const hasCore = coreAvailable();
if (!hasCore) console.warn(`skipping event-store tests: ${CORE_MISSING}`);

const me = units.player('Tank', 1);
const mob = units.npc(100, 'Guard', 1);

describe.skipIf(!hasCore)('ColumnarEventStore over the parser core', () => {
  it('reads columns, names and event types of a small log', async () => {
    const s = await storeFromText(
      log().header().damage(1500, me, mob, { spellId: 31935, spellName: "Avenger's Shield", school: 0x2, amount: 4321 }).unitDied(2000, mob).text(),
    );
    expect(s.count).toBe(3);
    expect(s.recordKind[0]).toBe(2);
    expect(s.ts[1]).toBe(BASE_MS + 1500);
    expect(s.eventTypeName(s.eventType[1])).toBe('SPELL_DAMAGE');
    expect(s.eventTypeId('UNIT_DIED')).toBe(s.eventType[2]);
    expect(s.eventTypeId('SPELL_HEAL')).toBeNull();
    expect([...s.eventTypeIds(['SPELL_DAMAGE', 'NEVER_SEEN'])]).toEqual([s.eventType[1]]);
    expect(s.actorName(s.sourceGuid[1])).toBe('Tank-Realm');
    expect(s.unitLabel(s.targetGuid[1])).toBe('Guard');
    expect(s.actorName(0)).toBe('');
    expect(s.unitLabel(0)).toBe('');
    expect(s.spellName(31935)).toBe("Avenger's Shield");
    expect(s.spellName(1)).toBe('');
    expect(s.spellIdNum(1)).toBe(31935);
    expect(s.spellSchoolNum(1)).toBe(2);
    expect(s.amount[1]).toBe(4321);
    expect(s.isPlayer(s.sourceGuid[1])).toBe(true);
    expect(s.isPlayer(s.targetGuid[1])).toBe(false);
    expect(s.isPlayer(0)).toBe(false);
    expect(s.actorIds()).toEqual([s.sourceGuid[1], s.targetGuid[1]]);
    expect(s.str(123456789)).toBe('');
  });

  it('decodes a record for display', async () => {
    const s = await storeFromText(log().damage(0, me, { ...mob, raid: 0x81 }, { spellId: 5, spellName: 'Fire', school: 0x24 }).text());
    const e = s.decodeEvent(0)!;
    expect(e).toMatchObject({
      index: 0,
      eventType: 'SPELL_DAMAGE',
      recordKind: 1,
      format: 1,
      source: { guid: me.guid, name: 'Tank-Realm', flags: 0x511, raidMarkers: [] },
      target: { name: 'Guard', flags: 0xa48, flagsDecoded: { reaction: 'hostile', hex: '0xa48' }, raidFlags: 0x81, raidMarkers: ['skull', 'star'] },
      spell: { id: 5, name: 'Fire', school: 0x24, schools: ['fire', 'shadow'] },
      amount: 1000,
    });
    expect(e.details).toMatchObject({ amount: 1000, overkill: -1, critical: null });
    expect(s.decodeEvent(1)).toBeNull();
    expect(s.decodeEvent(-1)).toBeNull();
  });

  it('gives absent values for records without units, spell or side values', async () => {
    const s = await storeFromText(log().raw('garbage').damage(0, me, mob, { event: 'SWING_DAMAGE' }).text());
    const err = s.decodeEvent(0)!;
    expect(err.recordKind).toBe(0);
    expect(err.details.error).toBe('Line does not match WoW combat log timestamp/event format');
    expect(s.spellIdNum(1)).toBeNull();
    expect(s.decodeEvent(1)!.spell).toEqual({ id: null, name: '', school: null, schools: [] });
    const hdr = await storeFromText('COMBAT_LOG_VERSION,22\nSPELL_CAST_START,x\n');
    expect(hdr.detail(1, 'anything')).toBeNull();
    expect(hdr.details(1)).toEqual({});
    expect(hdr.detail(0, 'formatVersion')).toBe(22);
    expect(hdr.detailNumber(0, 'buildVersion')).toBeNull();
  });

  it('reads typed side values, the first of a name in detail and the last in details', async () => {
    const s = await storeFromText(
      log()
        .challengeStart(0, "Algeth'ar Academy", 2526, 402, 12, [10, 152])
        .challengeEnd(1, 2526, true, 12, 99)
        .text(),
    );
    expect(s.details(0)).toEqual({ dungeonName: "Algeth'ar Academy", mapId: 2526, challengeModeId: 402, keystoneLevel: 12, affixes: [10, 152] });
    expect(s.detail(1, 'success')).toBe(true);
    expect(s.detail(1, 'runScore')).toBe(250.5);
    expect(s.detailNumber(1, 'totalTimeMs')).toBe(99);
    expect(s.detail(1, 'noSuchField')).toBeNull();
  });

  it('reads integers of every width and the floats beside them', async () => {
    // beyond 32 bits a value leaves its slot for the wide list; the edges on both sides of it
    const values = [0, -1, 2147483647, 2147483648, -2147483647, -2147483648, 4294967296, 5e9, -5e9, 2 ** 53 - 1];
    const b = log();
    values.forEach((amount, t) => b.damage(t, me, mob, { ownerGuid: '', amount }));
    const s = await storeFromText(b.text());
    values.forEach((v, i) => {
      expect(s.detail(i, 'baseAmount')).toBe(v);
      expect(s.details(i)).toMatchObject({ rawAmount: v, school: 1, 'position.x': 1, 'position.y': 2, 'position.facing': 0.5 });
    });
  });

  it('takes snapshots from the advanced block', async () => {
    const s = await storeFromText(log().damage(0, me, mob, { ownerGuid: '' }).damage(1, me, mob).text());
    expect(s.advancedSnapshot(0)).toEqual({ unitId: s.sourceGuid[0], currentHp: 100, maxHp: 100 });
    expect(s.powerSnapshot(0)).toEqual({ unitId: s.sourceGuid[0], powerType: 0, currentPower: 0, maxPower: 0 });
    expect(s.advancedSnapshot(1)).toBeNull();
    expect(s.powerSnapshot(1)).toBeNull();
  });

  it('finds pet owners from ownerGuid and summons', async () => {
    const wolf = units.pet(1, 'Wolf', 1);
    const imp = units.pet(2, 'Imp', 2);
    const totem = units.friendlyNpc(3, 'Totem', 3);
    const s = await storeFromText(
      log()
        .damage(0, wolf, mob, { ownerGuid: me.guid })
        .damage(1, imp, mob, { ownerGuid: '' }) // sixteen zeros: no owner from the block
        .damage(2, totem, mob, { ownerGuid: totem.guid }) // owns itself: no owner
        .damage(3, me, mob, { ownerGuid: me.guid }) // players are never pets
        .summon(4, me, imp)
        .text(),
    );
    const id = (u: { guid: string }) => s.internIdOf(u.guid);
    expect(s.petOwners()).toEqual(new Map([[id(wolf), id(me)], [id(imp), id(me)]]));
    expect(s.ownerOf(id(wolf))).toBe(id(me));
    expect(s.ownerOf(id(totem))).toBe(id(totem));
  });

  it('gives the owner a block names to the unit it describes: the target, never the source', async () => {
    const wolf = units.pet(1, 'Wolf', 1);
    // The mob hits the hunter's pet: the block is the pet's, its owner the hunter.
    const s = await storeFromText(log().damage(0, mob, wolf, { ownerGuid: me.guid, blockOf: 'target' }).text());
    expect([...s.petOwners()]).toEqual([[s.internIdOf(wolf.guid), s.internIdOf(me.guid)]]);
    expect(s.ownerOf(s.internIdOf(mob.guid))).toBe(s.internIdOf(mob.guid));
  });

  it("still reads a unit's later records after one whose block described its target", async () => {
    const wolf = units.pet(1, 'Wolf', 1);
    const s = await storeFromText(
      log()
        .damage(0, wolf, mob, { ownerGuid: '', blockOf: 'target' })
        .damage(1, wolf, mob, { ownerGuid: me.guid })
        .damage(2, wolf, mob, { ownerGuid: '' })
        .text(),
    );
    // The first block that is the wolf's own decides; later ones do not change it.
    expect(s.ownerOf(s.internIdOf(wolf.guid))).toBe(s.internIdOf(me.guid));
  });

  it('stops an owner chain after four links, even in a loop', async () => {
    const chain = [0, 1, 2, 3, 4, 5].map((k) => units.pet(10 + k, `P${k}`, k));
    const b = log();
    for (let k = 0; k < 5; k++) b.summon(k, chain[k + 1], chain[k]);
    const s = await storeFromText(b.summon(9, chain[0], units.pet(99, 'Loop', 9)).summon(10, units.pet(99, 'Loop', 9), chain[0]).text());
    const id = (k: number) => s.internIdOf(chain[k].guid);
    expect(s.ownerOf(id(0))).toBe(id(4));
  });

  it('lays its views again after the core memory grew', async () => {
    const core = await loadCore();
    const s = parseInto(core, new TextEncoder().encode(log().damage(7, me, mob).text()));
    const before = s.ts;
    core.alloc(64 * 1024 * 1024); // grows the memory and detaches the old buffer
    expect(before.length).toBe(0);
    expect(s.ts[0]).toBe(BASE_MS + 7);
    expect(s.actorName(s.sourceGuid[0])).toBe('Tank-Realm');
    expect(s.detail(0, 'amount')).toBe(1000);
  });

  it('reads every text as UTF-8 does, ASCII texts beside and between texts with other bytes', async () => {
    // Names in bytes: multi-byte letters, a character past the basic plane, bytes no UTF-8 text has, a
    // byte order mark opening a name, a lead byte cut off at a name's end, with plain names between.
    const odd: number[][] = [
      [0x5a, 0x6f, 0xc3, 0xab],
      [0x41, 0xf0, 0x9f, 0x98, 0x80, 0x42],
      [0xff, 0x41, 0x80],
      [0xef, 0xbb, 0xbf, 0x41],
      [0x41, 0xc3],
      [0xe2, 0x82],
    ];
    const b = log().header();
    odd.forEach((_, k) => {
      b.damage(k * 100, units.player(`Plain${k}`, 10 + k), units.npc(200 + k, `@${k}@`, k + 1));
      b.damage(k * 100 + 50, units.player(`Other${k}`, 30 + k), mob);
    });
    const text = new TextEncoder().encode(b.text());
    const bytes: number[] = [];
    for (let p = 0; p < text.length; p++) {
      const k = text[p] === 0x40 && text[p + 2] === 0x40 ? text[p + 1]! - 0x30 : -1;
      if (k >= 0 && k < odd.length) {
        bytes.push(...odd[k]!);
        p += 2;
      } else bytes.push(text[p]!);
    }
    const s = await storeFromText(new Uint8Array(bytes));
    const utf8 = new TextDecoder();
    const want = (id: number) => utf8.decode(s.internBytes.subarray(s.internOffsets[id], s.internOffsets[id + 1]));
    // Backwards, so no text is read first in the order it was interned.
    for (let id = s.internCount - 1; id >= 0; id--) expect(s.str(id), `text ${id}`).toBe(want(id));
    const names = odd.map((_, k) => s.actorName(s.targetGuid[1 + 2 * k]!));
    expect(names).toEqual(odd.map((o) => utf8.decode(new Uint8Array(o))));
    expect(names.slice(0, 2)).toEqual(['Zo\u00eb', 'A\u{1F600}B']);
    expect(s.actorName(s.sourceGuid[2]!)).toBe('Other0-Realm');
  });

  it('builds an empty store from an empty log', async () => {
    const s = await storeFromText('');
    expect(s.count).toBe(0);
    expect(s.sideOffsets.length).toBe(1);
    expect(s.eventTypeNameById.size).toBe(0);
    expect(s.petOwners().size).toBe(0);
  });
});

describe('lowerBound', () => {
  it.each([
    [[], 5, 0],
    [[1, 3, 3, 7], 0, 0],
    [[1, 3, 3, 7], 3, 1],
    [[1, 3, 3, 7], 4, 3],
    [[1, 3, 3, 7], 8, 4],
  ])('%j at %d', (sorted, x, want) => expect(lowerBound(sorted, x)).toBe(want));
});

describe.skipIf(!hasCore)('records by event type', () => {
  it('lists each type in record order and cuts ranges as a full scan would', async () => {
    const s = await storeFromText(
      log()
        .header()
        .damage(100, me, mob, { amount: 1 })
        .unitDied(200, mob)
        .damage(300, me, mob, { amount: 2 })
        .damage(400, mob, me, { amount: 3 })
        .unitDied(500, me)
        .text(),
    );
    const scan = (id: number, start: number, end: number) => {
      const out: number[] = [];
      for (let i = Math.max(0, start); i < Math.min(end, s.count); i++) if (s.eventType[i] === id) out.push(i);
      return out;
    };
    const damage = s.eventTypeId('SPELL_DAMAGE')!;
    const died = s.eventTypeId('UNIT_DIED')!;
    expect([...s.positionsOf(damage)]).toEqual([1, 3, 4]);
    expect([...s.positionsOf(died)]).toEqual([2, 5]);
    for (const id of [damage, died, s.eventType[0]!]) {
      for (const [start, end] of [[0, 6], [1, 4], [2, 2], [4, 1], [-3, 99], [6, 9]]) {
        expect([...s.positionsIn(id, start, end)], `${id} ${start}-${end}`).toEqual(scan(id, start, end));
      }
    }
    for (const id of [null, undefined, -1, 1e9, s.maxEventTypeId + 1]) expect(s.positionsOf(id)).toHaveLength(0);
  });
});
