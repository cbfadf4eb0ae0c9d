import { describe, expect, it } from 'vitest';
import { parseBracketList } from './bracket-list';
import { averageItemLevel, readAuras, readGear, readTalents, type GearItem } from './combatants';

describe('parseBracketList', () => {
  it.each([
    ['empty', '', []],
    ['blank', '   ', []],
    ['null', null, []],
    ['not a list', '1,2,3', []],
    ['empty brackets', '[]', []],
    ['flat', '[1,2,3]', [1, 2, 3]],
    ['parentheses and blanks', ' ( 1 , -2 ,x ) ', [1, -2, 'x']],
    ['nested', '[(1,2,1),(3,4,2)]', [[1, 2, 1], [3, 4, 2]]],
    ['empty inner lists', '[(5,6,(),(7,8),())]', [[5, 6, [], [7, 8], []]]],
    ['empty items dropped', '[1,,2,]', [1, 2]],
    ['unsafe integer stays text', '[9007199254740993]', ['9007199254740993']],
    ['largest safe integer', '[9007199254740991]', [9007199254740991]],
    ['decimal stays text', '[1.5]', ['1.5']],
    ['minus zero is zero', '[-0]', [0]],
    ['truncated text closes every list', '[(1,2),(3,4', [[1, 2], [3, 4]]],
    ['text after the outer list ignored', '[1],[2]', [1]],
    ['mismatched closer is text', '(1]', ['1]']],
    ['text past the basic plane kept whole, the last item ending with the text', '[ a\u{1F600}b ,(x\u00e9', ['a\u{1F600}b', ['x\u00e9']]],
    ['an item right before each kind of delimiter', '[7(8),9[10]11]', [7, [8], 9, [10], 11]],
  ] as const)('%s', (_name, text, expected) => {
    expect(parseBracketList(text)).toEqual(expected);
  });

  it('survives hostile nesting without recursion', () => {
    const deep = '['.repeat(200_000) + '1' + ']'.repeat(200_000);
    let list = parseBracketList(deep);
    let depth = 1;
    while (Array.isArray(list[0])) {
      list = list[0];
      depth++;
    }
    expect(depth).toBe(200_000);
    expect(list).toEqual([1]);
  });
});

describe('combatant lists', () => {
  it('reads talents from the nested lists, non-numbers as 0', () => {
    expect(readTalents('[(101,201,1),(102,202,2),(103,99999999999999999999,3)]')).toEqual([
      { nodeId: 101, entryId: 201, rank: 1 },
      { nodeId: 102, entryId: 202, rank: 2 },
      { nodeId: 103, entryId: 0, rank: 3 },
    ]);
    expect(readTalents('[7,(1,2)]')).toEqual([{ nodeId: 1, entryId: 2, rank: 0 }]);
  });

  it('reads gear by slot position, dropping empty slots and zero enchants', () => {
    const gear = readGear('[(200,590,(6625,0,0),(1,2),(3)),(0,0,(),(),()),(201,588,(),(),()),x,(202)]');
    expect(gear).toEqual([
      { slot: 0, itemId: 200, itemLevel: 590, enchantIds: [6625], bonusIds: [1, 2], gemIds: [3] },
      { slot: 2, itemId: 201, itemLevel: 588, enchantIds: [], bonusIds: [], gemIds: [] },
      { slot: 4, itemId: 202, itemLevel: 0, enchantIds: [], bonusIds: [], gemIds: [] },
    ]);
  });

  const item = (slot: number, itemLevel: number): GearItem => ({
    slot,
    itemId: 1000 + slot,
    itemLevel,
    enchantIds: [],
    bonusIds: [],
    gemIds: [],
  });
  // Fourteen counted armour slots: everything but shirt (3), the weapons (15, 16) and tabard (17).
  const armour = (level: number) => [0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14].map((s) => item(s, level));

  it.each([
    ['two-hander counts twice: 591.25 rounds to 591', [...armour(590), item(15, 600)], 591],
    ['shirt and tabard change nothing', [...armour(590), item(3, 1), item(15, 600), item(17, 999)], 591],
    ['main hand and off hand once each', [...armour(590), item(15, 606), item(16, 606)], 592],
    ['off hand without level still stops the doubling', [...armour(590), item(15, 606), item(16, 0)], 591],
    ['half rounds up', [item(0, 590), item(1, 591)], 591],
    ['items without level are skipped', [item(0, 0), item(1, 500)], 500],
    ['nothing counted', [item(3, 10)], 0],
    ['no gear', [], 0],
  ] as const)('item level: %s', (_name, gear, expected) => {
    expect(averageItemLevel(gear)).toBe(expected);
  });

  it.each([
    ['two triples', '[Player-1-A,1459,1,Player-1-B,21562,2]', [['Player-1-A', 1459], ['Player-1-B', 21562]]],
    ['last triple without stacks', '[Player-1-A,1459,1,Player-1-B,6673]', [['Player-1-A', 1459], ['Player-1-B', 6673]]],
    ['malformed step skipped', '[1459,Player-1-A,1,Player-1-B,6673,1]', [['Player-1-B', 6673]]],
    ['triples with zero stacks', '[Player-1-A,1459,0,Player-1-B,21562,0]', [['Player-1-A', 1459], ['Player-1-B', 21562]]],
    ['two pairs (logs before version 22)', '[Player-4-0000C005,1459,Player-1-0000C003,381757]',
      [['Player-4-0000C005', 1459], ['Player-1-0000C003', 381757]]],
    ['pairs with a nil source between', '[Player-1-A,1459,0000000000000000,2,Player-1-B,6673]', [['Player-1-A', 1459], ['Player-1-B', 6673]]],
    ['a lone source', '[Player-1-A]', []],
    ['empty', '[]', []],
  ] as const)('auras: %s', (_name, text, expected) => {
    expect(readAuras(text).map((a) => [a.sourceGuid, a.spellId])).toEqual(expected);
  });
});
