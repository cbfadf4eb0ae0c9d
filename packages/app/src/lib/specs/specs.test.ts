import { describe, expect, it } from 'vitest';
import {
  ABILITY_TABLE,
  SPEC_TABLE,
  extraKitForSpec,
  interruptSpellOf,
  isImportantBuff,
  kitForSpec,
  roleOfSpec,
  specInfo,
} from './index';

const kitIds = (spec: number | undefined) => kitForSpec(spec).map((e) => e.spellId);

describe('spec table', () => {
  it('holds every class with its specs', () => {
    const byClass = new Map<string, number>();
    for (const { className } of SPEC_TABLE.values()) byClass.set(className, (byClass.get(className) ?? 0) + 1);
    expect(SPEC_TABLE.size).toBe(40);
    expect(byClass.size).toBe(13);
    expect(byClass.get('Druid')).toBe(4);
    expect(specInfo(1480)).toEqual({ className: 'Demon Hunter', specName: 'Devourer' });
    expect(specInfo(1)).toBeUndefined();
    expect(specInfo(undefined)).toBeUndefined();
  });

  it.each([
    // spec, role, interrupt
    [73, 'tank', 6552],
    [66, 'tank', 96231],
    [104, 'tank', 106839],
    [581, 'tank', 183752],
    [268, 'tank', 116705],
    [250, 'tank', 47528],
    [65, 'healer', undefined],
    [256, 'healer', undefined],
    [270, 'healer', undefined],
    [1468, 'healer', undefined],
    [264, 'healer', undefined],
    [1480, 'dps', 183752],
    [255, 'dps', 187707],
    [254, 'dps', 147362],
    [102, 'dps', 78675],
    [103, 'dps', 106839],
    [258, 'dps', 15487],
    [1473, 'dps', 351338],
    [9999, undefined, undefined],
    [0, undefined, undefined],
    [undefined, undefined, undefined],
  ] as const)('spec %s: role %s, interrupt %s', (spec, role, interrupt) => {
    expect(roleOfSpec(spec)).toBe(role);
    expect(interruptSpellOf(spec)).toBe(interrupt);
  });
});

describe('ability kits', () => {
  it.each([
    ['Discipline: no interrupt', 256, [586, 421453, 73325, 527]],
    ['Holy Priest', 257, [586, 73325, 527]],
    ['Shadow Priest', 258, [15487, 586]],
    ['Holy Paladin', 65, [633, 1044, 31821, 4987]],
    ['Retribution', 70, [96231, 633, 1044]],
    ['Restoration Shaman: lust, no interrupt', 264, [2825, 77130]],
    ['Elemental', 262, [57994, 2825]],
    ['Mistweaver', 270, [116841, 119381, 115310, 115450]],
    ['Restoration Druid', 105, [88423]],
    ['Preservation', 1468, [390386, 360823]],
    ['Fire Mage', 63, [2139, 80353]],
    ['Survival', 255, [187707, 264667]],
    ['Arms: interrupt only', 71, [6552]],
    ['unknown spec', 4242, []],
    ['no spec', undefined, []],
  ] as const)('%s', (_name, spec, ids) => {
    expect(kitIds(spec)).toEqual(ids);
  });

  it('fills each entry from the ability table', () => {
    const kit = kitForSpec(264);
    expect(kit[0]).toEqual({ spellId: 2825, name: 'Bloodlust', cooldownSeconds: 300, kind: 'raid', castIds: [2825, 32182] });
    expect(kit[1]).toEqual({
      spellId: 77130,
      name: 'Purify Spirit',
      cooldownSeconds: 8,
      kind: 'dispel',
      castIds: [77130],
      provides: ['magic', 'curse'],
    });
    for (const spec of SPEC_TABLE.keys()) {
      for (const entry of kitForSpec(spec)) {
        expect(ABILITY_TABLE.get(entry.spellId)?.kind).toBe(entry.kind);
        expect('provides' in entry).toBe(entry.kind === 'dispel');
      }
    }
  });

  it('hands out fresh entries, so one caller cannot change another kit', () => {
    kitForSpec(264)[0]!.castIds.push(1);
    expect(kitForSpec(264)[0]!.castIds).toEqual([2825, 32182]);
  });

  it('gives the extra kit to Mistweavers only', () => {
    expect(extraKitForSpec(270).map((e) => [e.spellId, e.name])).toEqual([
      [443028, 'Celestial Conduit'],
      [325197, 'Invoke Chi-Ji, the Red Crane'],
    ]);
    expect(extraKitForSpec(269)).toEqual([]);
    expect(extraKitForSpec(undefined)).toEqual([]);
  });

  it('counts a buff as important from the list, else from the defensive records', () => {
    const table = { defensive: (id: number) => (id === 871 ? { name: 'Shield Wall' } : undefined) };
    expect(isImportantBuff(2825)).toBe(true);
    expect(isImportantBuff(871)).toBe(false);
    expect(isImportantBuff(871, table)).toBe(true);
    expect(isImportantBuff(872, table)).toBe(false);
  });
});
