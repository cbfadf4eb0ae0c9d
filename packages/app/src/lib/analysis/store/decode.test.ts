import { describe, expect, it } from 'vitest';
import { decodeUnitFlags, parseIntArrayText, raidMarkerNames, schoolNames } from './decode';

describe('decodeUnitFlags', () => {
  it.each([
    [0x0a48, { raw: 0x0a48, hex: '0xa48', affiliation: 'outsider', reaction: 'hostile', control: 'npc', unitType: 'npc' }],
    [0x511, { raw: 0x511, hex: '0x511', affiliation: 'mine', reaction: 'friendly', control: 'player', unitType: 'player' }],
    // affiliation bits 0x03 are no single affiliation: the key is left out
    [0x0a43, { raw: 0x0a43, hex: '0xa43', reaction: 'hostile', control: 'npc', unitType: 'npc' }],
    [0, { raw: 0, hex: '0x0' }],
    // bits above 32 are not shown in the hex text
    [2 ** 40 + 0x1111, { raw: 2 ** 40 + 0x1111, hex: '0x1111', affiliation: 'mine', reaction: 'friendly', control: 'player', unitType: 'pet' }],
  ])('flags %s', (flags, want) => {
    expect(decodeUnitFlags(flags)).toEqual(want);
  });

  it('gives none for absent flags', () => {
    expect(decodeUnitFlags(null)).toBeNull();
    expect(decodeUnitFlags(undefined)).toBeNull();
  });
});

describe('raid markers and schools', () => {
  it.each([
    [raidMarkerNames(0x81), ['skull', 'star']],
    [raidMarkerNames(0xff), ['skull', 'cross', 'square', 'triangle', 'moon', 'diamond', 'circle', 'star']],
    [raidMarkerNames(null), []],
    [schoolNames(0x24), ['fire', 'shadow']],
    [schoolNames(0x7f), ['physical', 'holy', 'fire', 'nature', 'frost', 'shadow', 'arcane']],
    [schoolNames(null), []],
  ])('%j', (got, want) => {
    expect(got).toEqual(want);
  });
});

describe('parseIntArrayText', () => {
  it.each([
    ['[]', []],
    ['()', []],
    ['  [ ]  ', []],
    ['(1, 2)', [1, 2]],
    ['[162,9]', [162, 9]],
    ['[3,x]', [3, NaN]],
    ['[1,,2]', [1, NaN, 2]],
    ['7', [7]],
    ['[1,2', [NaN, 2]],
  ])('%j', (text, want) => {
    expect(parseIntArrayText(text)).toEqual(want);
  });
});
