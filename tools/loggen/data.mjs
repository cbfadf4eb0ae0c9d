// Game data used by the generator.
//
// Everything marked "observed" was copied from the real combat logs under ../shared/testdata/real/
// (dungeon, map, challenge-mode, encounter and zone ids; player spell ids with their names and schools).
// Everything under SYNTHETIC is made up: ids come from reserved blocks far above any id the game uses
// (NPCs 900000+, spells 9000000+, items and talent nodes 900000+), and names are generic.

export const SYNTHETIC = Object.freeze({
  npcBase: 900000,
  spellBase: 9000000,
  itemBase: 900000,
  talentBase: 900000,
});

// Power types (the game's power-type enum): 0 mana, 1 rage, 2 focus, 3 energy, 6 runic power,
// 9 holy power, 13 insanity, 17 fury, 19 essence.

// Observed: spell tuples are [id, name, school] as they appear in the real logs.
export const SPECS = [
  {
    specId: 66, cls: 'Paladin', role: 'tank', power: [0, 250000], // the block shows paladins' mana
    interrupt: [96231, 'Rebuke', 0x1],
    casts: [[275779, 'Judgment', 0x2], [204019, 'Blessed Hammer', 0x2], [53600, 'Shield of the Righteous', 0x2], [26573, 'Consecration', 0x2], [31935, "Avenger's Shield", 0x2]],
    damage: [[81297, 'Consecration', 0x2], [204301, 'Blessed Hammer', 0x2], [53600, 'Shield of the Righteous', 0x2], [31935, "Avenger's Shield", 0x2], [378286, "Tyr's Enforcer", 0x2]],
    dots: [],
    heals: [[143924, 'Leech', 0x1], [85673, 'Word of Glory', 0x2], [403044, "Crusader's Reprieve", 0x2]],
    hots: [],
    buffs: [[209388, 'Bulwark of Order', 0x2], [405790, 'Fading Light', 0x2]],
    energize: [[220637, 'Judgment', 0x2], [204019, 'Blessed Hammer', 0x2]],
  },
  {
    specId: 73, cls: 'Warrior', role: 'tank', power: [1, 100],
    interrupt: [6552, 'Pummel', 0x1],
    casts: [[6572, 'Revenge', 0x1], [23922, 'Shield Slam', 0x1], [6343, 'Thunder Clap', 0x1], [2565, 'Shield Block', 0x1], [190456, 'Ignore Pain', 0x1]],
    damage: [[6572, 'Revenge', 0x1], [236282, 'Devastator', 0x1], [6343, 'Thunder Clap', 0x1], [156287, 'Ravager', 0x1]],
    dots: [[115767, 'Deep Wounds', 0x1], [388539, 'Rend', 0x1]],
    heals: [[143924, 'Leech', 0x1], [202166, 'Impending Victory', 0x1]],
    hots: [],
    buffs: [[190456, 'Ignore Pain', 0x1]],
    energize: [[195707, 'Rage', 0x1], [23922, 'Shield Slam', 0x1]],
  },
  {
    specId: 250, cls: 'DeathKnight', role: 'tank', power: [6, 125],
    interrupt: [47528, 'Mind Freeze', 0x10],
    casts: [[206930, 'Heart Strike', 0x1], [49998, 'Death Strike', 0x1], [50842, 'Blood Boil', 0x20], [195182, 'Marrowrend', 0x1], [43265, 'Death and Decay', 0x20]],
    damage: [[52212, 'Death and Decay', 0x20], [206930, 'Heart Strike', 0x1], [49998, 'Death Strike', 0x1], [50842, 'Blood Boil', 0x20]],
    dots: [[55078, 'Blood Plague', 0x20]],
    heals: [[45470, 'Death Strike', 0x1], [143924, 'Leech', 0x1]],
    hots: [[1264304, 'Lifeblood', 0x20]],
    buffs: [[188290, 'Death and Decay', 0x20], [273947, 'Hemostasis', 0x1]],
    energize: [[206930, 'Heart Strike', 0x1], [195182, 'Marrowrend', 0x1]],
  },
  {
    specId: 105, cls: 'Druid', role: 'healer', power: [0, 250000],
    dispel: [88423, "Nature's Cure", 0x8],
    casts: [[774, 'Rejuvenation', 0x8], [8936, 'Regrowth', 0x8], [18562, 'Swiftmend', 0x8], [48438, 'Wild Growth', 0x8], [8921, 'Moonfire', 0x40]],
    damage: [[5176, 'Wrath', 0x8], [164812, 'Moonfire', 0x40]],
    dots: [[164812, 'Moonfire', 0x40], [164815, 'Sunfire', 0x8]],
    heals: [[81269, 'Efflorescence', 0x8], [33778, 'Lifebloom', 0x8], [8936, 'Regrowth', 0x8]],
    hots: [[48438, 'Wild Growth', 0x8], [774, 'Rejuvenation', 0x8], [8936, 'Regrowth', 0x8]],
    buffs: [[16870, 'Clearcasting', 0x8], [114108, 'Soul of the Forest', 0x8]],
    energize: [],
  },
  {
    specId: 264, cls: 'Shaman', role: 'healer', power: [0, 250000],
    interrupt: [57994, 'Wind Shear', 0x8],
    dispel: [77130, 'Purify Spirit', 0x8],
    casts: [[61295, 'Riptide', 0x8], [1064, 'Chain Heal', 0x8], [188443, 'Chain Lightning', 0x8], [188389, 'Flame Shock', 0xc], [51505, 'Lava Burst', 0x4]],
    damage: [[188443, 'Chain Lightning', 0x8], [285452, 'Lava Burst', 0x4], [188196, 'Lightning Bolt', 0x8]],
    dots: [[188389, 'Flame Shock', 0xc]],
    heals: [[73921, 'Healing Rain', 0x8], [1064, 'Chain Heal', 0x8], [61295, 'Riptide', 0x8], [379, 'Earth Shield', 0x8]],
    hots: [[61295, 'Riptide', 0x8], [382024, 'Earthliving Weapon', 0x8]],
    buffs: [[53390, 'Tidal Waves', 0x1]],
    energize: [[101033, 'Resurgence', 0x8]],
  },
  {
    specId: 257, cls: 'Priest', role: 'healer', power: [0, 250000],
    dispel: [527, 'Purify', 0x2],
    casts: [[2061, 'Flash Heal', 0x2], [596, 'Prayer of Healing', 0x2], [33076, 'Prayer of Mending', 0x2], [14914, 'Holy Fire', 0x2]],
    damage: [[14914, 'Holy Fire', 0x2], [132157, 'Holy Nova', 0x2]],
    dots: [[14914, 'Holy Fire', 0x2]],
    heals: [[120692, 'Halo', 0x2], [596, 'Prayer of Healing', 0x2], [33110, 'Prayer of Mending', 0x2], [2061, 'Flash Heal', 0x2]],
    hots: [[77489, 'Echo of Light', 0x2], [139, 'Renew', 0x2]],
    buffs: [[114255, 'Surge of Light', 0x1]],
    energize: [],
  },
  {
    specId: 270, cls: 'Monk', role: 'healer', power: [0, 250000],
    interrupt: [116705, 'Spear Hand Strike', 0x1],
    dispel: [115450, 'Detox', 0x8],
    casts: [[100784, 'Blackout Kick', 0x1], [101546, 'Spinning Crane Kick', 0x1], [100780, 'Tiger Palm', 0x1], [107428, 'Rising Sun Kick', 0x1], [124682, 'Enveloping Mist', 0x8]],
    damage: [[107270, 'Spinning Crane Kick', 0x1], [100780, 'Tiger Palm', 0x1], [100784, 'Blackout Kick', 0x1]],
    dots: [],
    heals: [[191894, 'Gust of Mists', 0x8], [389325, 'Way of the Crane', 0x8], [388024, 'Ancient Teachings', 0x8]],
    hots: [[119611, 'Renewing Mist', 0x8], [124682, 'Enveloping Mist', 0x8]],
    buffs: [[202090, 'Teachings of the Monastery', 0x1]],
    energize: [],
  },
  {
    specId: 72, cls: 'Warrior', role: 'dps', power: [1, 100],
    interrupt: [6552, 'Pummel', 0x1],
    casts: [[184367, 'Rampage', 0x1], [190411, 'Whirlwind', 0x1], [23881, 'Bloodthirst', 0x1], [280735, 'Execute', 0x1]],
    damage: [[199852, 'Whirlwind', 0x1], [199851, 'Whirlwind Off-Hand', 0x1], [184707, 'Rampage', 0x1], [184709, 'Rampage', 0x1]],
    dots: [[262115, 'Deep Wounds', 0x1]],
    heals: [[117313, 'Bloodthirst Heal', 0x1], [143924, 'Leech', 0x1]],
    hots: [],
    buffs: [[184362, 'Enrage', 0x1], [52437, 'Sudden Death', 0x1]],
    energize: [[23881, 'Bloodthirst', 0x1], [280715, 'Whirlwind', 0x1]],
  },
  {
    specId: 251, cls: 'DeathKnight', role: 'dps', power: [6, 130],
    interrupt: [47528, 'Mind Freeze', 0x10],
    casts: [[49184, 'Howling Blast', 0x10], [49020, 'Obliterate', 0x1], [49143, 'Frost Strike', 0x10]],
    damage: [[50401, 'Razorice', 0x10], [196771, 'Remorseless Winter', 0x10], [49184, 'Howling Blast', 0x10], [222024, 'Obliterate', 0x1]],
    dots: [[55095, 'Frost Fever', 0x10]],
    heals: [[143924, 'Leech', 0x1], [53365, 'Unholy Strength', 0x1]],
    hots: [],
    buffs: [[51124, 'Killing Machine', 0x10], [59052, 'Rime', 0x10]],
    energize: [[49020, 'Obliterate', 0x1], [49184, 'Howling Blast', 0x10]],
  },
  {
    specId: 254, cls: 'Hunter', role: 'dps', power: [2, 100], ranged: true,
    interrupt: [147362, 'Counter Shot', 0x1],
    casts: [[19434, 'Aimed Shot', 0x1], [185358, 'Arcane Shot', 0x40], [257620, 'Multi-Shot', 0x1], [257044, 'Rapid Fire', 0x1], [56641, 'Steady Shot', 0x1]],
    damage: [[257045, 'Rapid Fire', 0x1], [260247, 'Volley', 0x1], [257620, 'Multi-Shot', 0x1], [19434, 'Aimed Shot', 0x1]],
    dots: [[271788, 'Serpent Sting', 0x8]],
    heals: [[143924, 'Leech', 0x1], [109304, 'Exhilaration', 0x1]],
    hots: [],
    buffs: [],
    energize: [[263585, 'Rapid Fire', 0x1], [77443, 'Steady Shot', 0x8]],
  },
  {
    specId: 259, cls: 'Rogue', role: 'dps', power: [3, 100],
    interrupt: [1766, 'Kick', 0x1],
    casts: [[27576, 'Mutilate', 0x1], [1329, 'Mutilate', 0x1], [51723, 'Fan of Knives', 0x1], [32645, 'Envenom', 0x8], [703, 'Garrote', 0x1], [1943, 'Rupture', 0x1]],
    damage: [[113780, 'Deadly Poison', 0x8], [315585, 'Instant Poison', 0x8], [51723, 'Fan of Knives', 0x1], [5374, 'Mutilate', 0x1]],
    dots: [[2818, 'Deadly Poison', 0x8], [703, 'Garrote', 0x1], [1943, 'Rupture', 0x1]],
    heals: [[143924, 'Leech', 0x1]],
    hots: [[185311, 'Crimson Vial', 0x8]],
    buffs: [[32645, 'Envenom', 0x8]],
    energize: [[51637, 'Venomous Vim', 0x1], [14189, 'Seal Fate', 0x1]],
  },
  {
    specId: 258, cls: 'Priest', role: 'dps', power: [13, 100],
    interrupt: [15487, 'Silence', 0x20],
    casts: [[8092, 'Mind Blast', 0x20], [335467, 'Devouring Plague', 0x20], [34914, 'Vampiric Touch', 0x20], [205448, 'Void Bolt', 0x20]],
    damage: [[373304, 'Echoing Void', 0x20], [199486, 'Psychic Link', 0x20], [8092, 'Mind Blast', 0x20]],
    dots: [[589, 'Shadow Word: Pain', 0x20], [34914, 'Vampiric Touch', 0x20]],
    heals: [[34914, 'Vampiric Touch', 0x20]],
    hots: [[15290, 'Vampiric Embrace', 0x20]],
    buffs: [[17, 'Power Word: Shield', 0x2]],
    energize: [[8092, 'Mind Blast', 0x20]],
  },
  {
    specId: 1467, cls: 'Evoker', role: 'dps', power: [19, 5], ranged: true,
    interrupt: [351338, 'Quell', 0x1],
    casts: [[356995, 'Disintegrate', 0x50], [362969, 'Azure Strike', 0x50], [361469, 'Living Flame', 0x4], [357211, 'Pyre', 0x4]],
    damage: [[357212, 'Pyre', 0x4], [362969, 'Azure Strike', 0x50], [359077, 'Eternity Surge', 0x50], [361500, 'Living Flame', 0x4]],
    dots: [[357209, 'Fire Breath', 0x4], [356995, 'Disintegrate', 0x50]],
    heals: [[361509, 'Living Flame', 0x4], [143924, 'Leech', 0x1]],
    hots: [],
    buffs: [[370889, 'Twin Guardian', 0x1]],
    energize: [],
    empower: [[359073, 'Eternity Surge', 0x50], [357208, 'Fire Breath', 0x4]],
  },
  {
    specId: 577, cls: 'DemonHunter', role: 'dps', power: [17, 120],
    interrupt: [183752, 'Disrupt', 0x7f],
    casts: [[201427, 'Annihilation', 0x7e], [185123, 'Throw Glaive', 0x1], [162794, 'Chaos Strike', 0x7f], [213243, 'Felblade', 0x4]],
    damage: [[203796, 'Demon Blades', 0x20], [198030, 'Eye Beam', 0x7c], [258922, 'Immolation Aura', 0x4], [337819, 'Throw Glaive', 0x1]],
    dots: [[453177, 'Burning Blades', 0x4], [391191, 'Burning Wound', 0x7c]],
    heals: [[213011, 'Charred Warblades', 0x4], [143924, 'Leech', 0x1]],
    hots: [],
    buffs: [[188499, 'Blade Dance', 0x1], [162264, 'Metamorphosis', 0x7f]],
    energize: [[203796, 'Demon Blades', 0x20], [258922, 'Immolation Aura', 0x4]],
  },
];

// Observed raid buffs in the real logs' combatant aura lists.
export const GROUP_BUFFS = [1459, 21562, 6673, 1126];

// Observed: dungeon, zone and encounter ids from the real Mythic+ logs; Skyreach's ids are well known.
export const DUNGEONS = [
  {
    name: 'Uldaman: Legacy of Tyr', zone: 'Uldaman', mapId: 2451, cmId: 403, uiMap: [2071, 'Uldaman: Legacy of Tyr', 412.5, -87.5, -425.0, -1175.0],
    timerSec: 2100,
    bosses: [[2555, 'The Lost Dwarves'], [2556, 'Bromach'], [2557, 'Sentinel Talondras'], [2558, 'Emberon'], [2559, 'Chrono-Lord Deios']],
  },
  {
    name: 'Freehold', zone: 'Freehold', mapId: 1754, cmId: 245, uiMap: [936, 'Freehold', -1277.079956, -2104.169922, -129.166, -1368.75],
    timerSec: 1800,
    bosses: [[2093, "Skycap'n Kragg"], [2094, "Council o' Captains"], [2095, 'Ring of Booty'], [2096, 'Lord Harlan Sweete']],
  },
  {
    name: 'The Underrot', zone: 'The Underrot', mapId: 1841, cmId: 251, uiMap: [1041, 'The Underrot', 1227.079956, 545.833984, 1718.75, 697.916992],
    timerSec: 1800,
    bosses: [[2111, 'Elder Leaxa'], [2118, 'Cragmaw the Infested'], [2112, 'Sporecaller Zancha'], [2123, 'Unbound Abomination']],
  },
  {
    name: 'Halls of Infusion', zone: 'Halls of Infusion', mapId: 2527, cmId: 406, uiMap: [2082, 'Halls Of Infusion', 221.667007, -411.666992, 375.000488, -575.000488],
    timerSec: 2100,
    bosses: [[2615, 'Watcher Irideus'], [2616, 'Gulping Goliath'], [2617, 'Khajin the Unyielding'], [2618, 'Primal Tsunami']],
  },
  {
    name: 'The Vortex Pinnacle', zone: 'The Vortex Pinnacle', mapId: 657, cmId: 438, uiMap: [325, 'The Vortex Pinnacle', -111.332031, -1457.150024, 1107.791016, -910.934998],
    timerSec: 1800,
    bosses: [[1043, 'Grand Vizier Ertan'], [1041, 'Altairus'], [1042, 'Asaad']],
  },
];

// Observed: the raid pulls in raid-manaforge-2026 (instance 2810, map 2465).
export const RAIDS = [
  {
    zone: 'Manaforge Omega', instanceId: 2810, uiMapId: 2465,
    bosses: [[3131, "Loom'ithar"], [3130, 'Soulbinder Naazindhri'], [3132, 'Forgeweaver Araz'], [3133, 'Fractillus'], [3134, 'Nexus-King Salhadaar'], [3135, 'Dimensius, the All-Devouring']],
  },
];

// Observed affix lists of the real keystone starts ([9,124], [9,124,6]); 10 is the other weekly base affix.
export const AFFIX_SETS = [[9, 124], [10, 124], [9, 124, 6], [10, 124, 6]];

// Synthetic fantasy syllables for player names; realms are clearly fake.
export const NAME_A = ['Bra', 'Kel', 'Mor', 'Thal', 'Vyn', 'Zer', 'Ash', 'Dru', 'Fen', 'Gor', 'Ily', 'Jor', 'Lun', 'Nym', 'Pel', 'Quor', 'Rhe', 'Syl', 'Tor', 'Wex'];
export const NAME_B = ['dak', 'wen', 'rik', 'tha', 'mir', 'gan', 'lor', 'vix', 'dra', 'nos', 'bel', 'sun', 'hild', 'mar', 'zen', 'ric', 'dor', 'eth'];
export const REALMS = ['Loggenmoor', 'Testhaven', 'Synthvale', 'Mockridge', 'Fixturefall'];
