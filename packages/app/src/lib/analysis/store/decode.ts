// Small decoding tables and event-name lists shared by every analysis.

export { ABSENT_SPELL_ID, ADVANCED, RecordKind, SideKind, WIDE_SLOT, sideInt } from '../../parser';

export const DAMAGE_EVENTS = [
  'SPELL_DAMAGE',
  'SPELL_PERIODIC_DAMAGE',
  'SPELL_BUILDING_DAMAGE',
  'RANGE_DAMAGE',
  'SWING_DAMAGE',
  'SWING_DAMAGE_LANDED',
  'ENVIRONMENTAL_DAMAGE',
  'DAMAGE_SHIELD',
  'DAMAGE_SPLIT',
] as const;

export const HEAL_EVENTS = ['SPELL_HEAL', 'SPELL_PERIODIC_HEAL'] as const;


export interface DecodedUnitFlags {
  raw: number;
  hex: string;
  affiliation?: 'mine' | 'party' | 'raid' | 'outsider';
  reaction?: 'friendly' | 'neutral' | 'hostile';
  control?: 'player' | 'npc';
  unitType?: 'player' | 'npc' | 'pet' | 'guardian' | 'object';
}

const AFFILIATION: Record<number, DecodedUnitFlags['affiliation']> = {
  0x01: 'mine',
  0x02: 'party',
  0x04: 'raid',
  0x08: 'outsider',
};
const REACTION: Record<number, DecodedUnitFlags['reaction']> = {
  0x10: 'friendly',
  0x20: 'neutral',
  0x40: 'hostile',
};
const CONTROL: Record<number, DecodedUnitFlags['control']> = { 0x100: 'player', 0x200: 'npc' };
const UNIT_TYPE: Record<number, DecodedUnitFlags['unitType']> = {
  0x400: 'player',
  0x800: 'npc',
  0x1000: 'pet',
  0x2000: 'guardian',
  0x4000: 'object',
};

/** Low 32 bits of a flags number as an unsigned integer (numbers may exceed 2^32). */
function low32(n: number): number {
  return Number(BigInt.asUintN(32, BigInt(Math.trunc(n))));
}

export function decodeUnitFlags(flags: number | null | undefined): DecodedUnitFlags | null {
  if (flags == null || !Number.isFinite(flags)) return null;
  const lo = low32(flags);
  const out: DecodedUnitFlags = { raw: flags, hex: '0x' + lo.toString(16) };
  const affiliation = AFFILIATION[lo & 0x0f];
  if (affiliation) out.affiliation = affiliation;
  const reaction = REACTION[lo & 0xf0];
  if (reaction) out.reaction = reaction;
  const control = CONTROL[lo & 0x300];
  if (control) out.control = control;
  const unitType = UNIT_TYPE[lo & 0xfc00];
  if (unitType) out.unitType = unitType;
  return out;
}

const RAID_MARKERS: [number, string][] = [
  [128, 'skull'],
  [64, 'cross'],
  [32, 'square'],
  [16, 'triangle'],
  [8, 'moon'],
  [4, 'diamond'],
  [2, 'circle'],
  [1, 'star'],
];

export function raidMarkerNames(raidFlags: number | null | undefined): string[] {
  if (raidFlags == null || !Number.isFinite(raidFlags)) return [];
  const lo = low32(raidFlags);
  return RAID_MARKERS.filter(([bit]) => (lo & bit) !== 0).map(([, name]) => name);
}

const SCHOOLS: [number, string][] = [
  [1, 'physical'],
  [2, 'holy'],
  [4, 'fire'],
  [8, 'nature'],
  [16, 'frost'],
  [32, 'shadow'],
  [64, 'arcane'],
];

export function schoolNames(mask: number | null | undefined): string[] {
  if (mask == null || !Number.isFinite(mask)) return [];
  const lo = low32(mask);
  return SCHOOLS.filter(([bit]) => (lo & bit) !== 0).map(([, name]) => name);
}

/** Reads an integer-list text such as "[162,9]" or "(1, 2)"; a piece that is no number gives NaN. */
export function parseIntArrayText(text: string): number[] {
  let t = text.trim();
  if ((t.startsWith('[') && t.endsWith(']')) || (t.startsWith('(') && t.endsWith(')'))) {
    t = t.slice(1, -1);
  }
  if (t.trim() === '') return [];
  return t.split(',').map((piece) => {
    const p = piece.trim();
    // Number('') is 0; an empty piece is no number.
    return p === '' ? NaN : Number(p);
  });
}
