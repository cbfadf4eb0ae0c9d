// Placeholder Group Finder data for debug builds: made and read only by the developer panel.
import { isLookingCard, isRunCard, type Character, type LookingCard, type RosterMember, type RunCard } from '../groups/records';
import { DUNGEONS, RUN_TYPES, type GroupRole } from '../groups/vocabulary';

export const DEV_SEED_KEY = 'wow.devSeed.v1';
export const DEV_SEED_COUNT = 11;
export const LOOKING_CARD_LIFE_MS = 30 * 60_000;

const REALMS = ['Area-52', 'Tichondrius', 'Stormrage', 'Illidan', 'Sargeras', "Mal'Ganis", 'Frostmourne'] as const;

// Made up for this panel; any likeness to a real character is chance.
export const PLACEHOLDER_NAMES = [
  'Quillowen',
  'Bramblesnap',
  'Tindravel',
  'Morrowick',
  'Sablethorn',
  'Fennimar',
  'Corvalith',
  'Juniperra',
  'Halvorn',
  'Ottermere',
  'Zephrine',
  'Grimbleton',
  'Lumaroth',
  'Pippinsal',
  'Vesperyn',
  'Thistlewane',
  'Marrowind',
  'Cobbleroot',
  'Elderquay',
  'Nettlebrook',
] as const;

const SPECS: ReadonlyArray<readonly [cls: string, spec: string, role: GroupRole]> = [
  ['Warrior', 'Protection', 'tank'],
  ['Death Knight', 'Blood', 'tank'],
  ['Demon Hunter', 'Vengeance', 'tank'],
  ['Druid', 'Guardian', 'tank'],
  ['Paladin', 'Holy', 'healer'],
  ['Priest', 'Discipline', 'healer'],
  ['Shaman', 'Restoration', 'healer'],
  ['Monk', 'Mistweaver', 'healer'],
  ['Mage', 'Frost', 'dps'],
  ['Warlock', 'Destruction', 'dps'],
  ['Hunter', 'Marksmanship', 'dps'],
  ['Rogue', 'Assassination', 'dps'],
  ['Evoker', 'Devastation', 'dps'],
  ['Paladin', 'Retribution', 'dps'],
];

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Lower case, each run of characters other than a-z and 0-9 made one "-". */
export function realmSlug(realm: string): string {
  return realm.toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

export interface DevSeedDeps {
  /** Local storage, or null where there is none. */
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  /** Uniform in [0, 1). */
  random(): number;
  now(): number;
}

function browserDeps(): DevSeedDeps {
  let storage: DevSeedDeps['storage'] = null;
  try {
    storage = globalThis.localStorage ?? null;
  } catch {
    storage = null;
  }
  return { storage, random: Math.random, now: () => Date.now() };
}

export class DevSeedStore {
  cards = $state.raw<readonly RunCard[]>([]);
  pool = $state.raw<readonly LookingCard[]>([]);
  readonly #d: DevSeedDeps;

  constructor(deps: DevSeedDeps = browserDeps()) {
    this.#d = deps;
    this.#load();
  }

  #load(): void {
    let v: unknown;
    try {
      v = JSON.parse(this.#d.storage?.getItem(DEV_SEED_KEY) ?? 'null');
    } catch {
      return;
    }
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return;
    const { cards, pool } = v as { cards?: unknown; pool?: unknown };
    this.cards = Array.isArray(cards) ? cards.filter(isRunCard) : [];
    this.pool = Array.isArray(pool) ? pool.filter(isLookingCard) : [];
  }

  seed(count: number = DEV_SEED_COUNT): void {
    const n = Number.isFinite(count) ? Math.max(0, Math.floor(count)) : DEV_SEED_COUNT;
    const cards: RunCard[] = [];
    for (let i = 0; i < n; i++) cards.push(this.#runCard());
    const pool: LookingCard[] = [];
    for (const runType of RUN_TYPES) {
      for (let i = 0; i < 2; i++) pool.push(this.#lookingCard(runType, 'tank'));
      for (let i = 0; i < 2; i++) pool.push(this.#lookingCard(runType, 'healer'));
      const dps = this.#int(3, 6);
      for (let i = 0; i < dps; i++) pool.push(this.#lookingCard(runType, 'dps'));
      if (this.#chance(1 / 2)) pool.push(this.#lookingCard(runType, 'coach'));
    }
    this.cards = cards;
    this.pool = pool;
    this.persist();
  }

  clear(): void {
    this.cards = [];
    this.pool = [];
    try {
      this.#d.storage?.removeItem(DEV_SEED_KEY);
    } catch {
      // storage errors are ignored
    }
  }

  persist(): void {
    try {
      this.#d.storage?.setItem(DEV_SEED_KEY, JSON.stringify({ cards: this.cards, pool: this.pool }));
    } catch {
      // storage errors are ignored
    }
  }

  /** An integer from lo to hi, both included. */
  #int(lo: number, hi: number): number {
    return lo + Math.min(hi - lo, Math.floor(this.#d.random() * (hi - lo + 1)));
  }

  #chance(p: number): boolean {
    return this.#d.random() < p;
  }

  #pick<T>(list: readonly T[]): T {
    return list[this.#int(0, list.length - 1)];
  }

  #id(): string {
    let s = 'dev-';
    for (let i = 0; i < 8; i++) s += BASE36[this.#int(0, 35)];
    return s;
  }

  #character(role: GroupRole): Character {
    const rows = SPECS.filter((r) => r[2] === role);
    const [cls, spec] = this.#pick(rows.length > 0 ? rows : SPECS);
    const realm = this.#pick(REALMS);
    return {
      id: this.#id(),
      region: 'us',
      realm,
      realmSlug: realmSlug(realm),
      name: this.#pick(PLACEHOLDER_NAMES),
      class: cls,
      spec,
      ilvl: this.#int(600, 639),
      lastSyncedAt: this.#d.now() - this.#int(0, 720) * 60_000,
      verified: this.#chance(1 / 2),
    };
  }

  #member(role: GroupRole): RosterMember {
    const character = this.#character(role);
    return { sub: this.#id(), handle: character.name, role, character };
  }

  #runCard(): RunCard {
    const now = this.#d.now();
    const runType = this.#pick(RUN_TYPES);
    const coach = this.#chance(1 / 5);
    const neededRoles: RunCard['neededRoles'] = coach ? { tank: 1, healer: 1, dps: 3, coach: 1 } : { tank: 1, healer: 1, dps: 3 };
    const roster: RosterMember[] = [];
    for (const [role, seats] of Object.entries(neededRoles) as Array<[GroupRole, number]>) {
      const filled = this.#int(0, seats);
      for (let i = 0; i < filled; i++) roster.push(this.#member(role));
    }
    const owner = roster[0] ?? this.#member('dps');
    const card: RunCard = {
      id: this.#id(),
      ownerSub: owner.sub,
      ownerHandle: owner.handle,
      runType,
      dungeon: this.#pick(DUNGEONS),
      keyLevel: this.#int(2, 18),
      neededRoles,
      status: this.#chance(0.15) ? 'locked' : 'open',
      roster,
      reviewOffered: this.#chance(0.4),
      lowerGearedWelcome: runType === 'growth-vault' || this.#chance(0.3),
      createdAt: now,
      updatedAt: now,
    };
    if (this.#chance(1 / 2)) card.broadcastAt = now;
    return card;
  }

  #lookingCard(runType: string, role: GroupRole): LookingCard {
    const now = this.#d.now();
    const character = this.#character(role);
    const keyMin = this.#int(2, 8);
    return {
      id: this.#id(),
      sub: this.#id(),
      handle: character.name,
      characterId: character.id,
      character,
      runType,
      roles: [role],
      keyMin,
      keyMax: keyMin + this.#int(2, 12),
      openToReview: this.#chance(1 / 2),
      openToLowerGeared: this.#chance(1 / 2),
      createdAt: now,
      expiresAt: now + LOOKING_CARD_LIFE_MS,
    };
  }
}
