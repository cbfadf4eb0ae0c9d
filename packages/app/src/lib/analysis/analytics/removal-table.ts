// A small spell table for the removal tests: a few curated debuffs, two removers and the categories they use.
import { SpellTable } from '../mechanics';

export const HEX = 1001; // dangerous, magic, 10 s
export const SIPHON = 1002; // dangerous, healing absorb only, 6 s
export const SNARE = 1003; // dangerous, root, 8 s
export const CURSE = 1004; // dangerous, magic, no fixed duration
export const SPARK = 2001; // seed row with a magic dispel type: regular priority
export const UNCURATED = 3001; // no row at all
export const CLEANSE = 4987; // removes magic, poison, disease (ability cooldown 8 s)
export const FREEDOM = 1044; // removes snare and root (ability cooldown 25 s)
export const BUBBLE = 642; // a player buff the table does not know as a remover
export const HOLY_PALADIN = 65;

export const removalTable = SpellTable.fromData(
  { spells: [{ spellId: SPARK, dispelType: 'magic' }] },
  { spells: {} },
  {
    categories: [
      { id: 'magic', label: 'Magic', kind: 'school', logSignature: 'dispel-event' },
      { id: 'healing-absorb', label: 'Healing Absorb', kind: 'special', logSignature: 'heal-through' },
      { id: 'root', label: 'Root', kind: 'mechanic', logSignature: 'dispel-event' },
    ],
    removers: {
      [CLEANSE]: { name: 'Cleanse', class: 'Paladin', spec: 'Holy', scope: 'external', provides: ['magic', 'poison', 'disease'] },
      [FREEDOM]: { name: 'Blessing of Freedom', class: 'Paladin', scope: 'external', provides: ['root', 'snare'] },
    },
    debuffs: {
      Dungeon: {
        [HEX]: { priority: 'dangerous', name: 'Hex Bolt', removableBy: ['magic'] },
        [SIPHON]: { priority: 'dangerous', name: 'Siphon', removableBy: ['healing-absorb'] },
        [SNARE]: { priority: 'dangerous', name: 'Grasping Vines', removableBy: ['root'] },
        [CURSE]: { priority: 'dangerous', name: 'Lingering Curse', removableBy: ['magic'] },
      },
    },
  },
  { facts: { [HEX]: { name: 'Hex Bolt', durationSeconds: 10 }, [SIPHON]: { name: 'Siphon', durationSeconds: 6 }, [SNARE]: { name: 'Grasping Vines', durationSeconds: 8 } } },
);
