// A seeded Group Finder world of several users for the page's tests and benchmark: the signed-in user's
// characters (and, when asked, Looking Cards), other players' pool cards, and run cards with rosters and
// applications. The same seed number gives the same world; the service's own matching builds the inbox.
import { DUNGEONS, RUN_TYPES } from '../../src/lib/groups/vocabulary';
import { SPEC_TABLE, roleOfSpec } from '../../src/lib/specs/spec-table';
import type { GroupsSeed } from './groups';

type Seed = Required<Pick<GroupsSeed, 'looking' | 'runCards' | 'applications'>> & { users: NonNullable<GroupsSeed['users']> };
type Character = NonNullable<NonNullable<GroupsSeed['users']>[string]['characters']>[number];
type LookingCard = Seed['looking'][number];
type RunCard = Seed['runCards'][number];

const REALMS = ['Argent Dawn', 'Draenor', 'Silvermoon', 'Tarren Mill', 'Kazzak', "Quel'Thalas"];
const NAMES = ['Aela', 'Borin', 'Thessa', 'Kaldra', 'Mirel', 'Oskar', 'Vyn', 'Tulla', 'Renwick', 'Isolde', 'Faelan', 'Ysmae', 'Dorn', 'Saphra', 'Gul', 'Halvar'];
const HANDLES = ['Brightforge', 'quietstorm', 'Nightwren', 'Ashpaw', 'mossbeard', 'Korrin', 'Lumen', 'Sable', 'Tinder', 'Wisp', 'Harrow', 'Juniper'];
const SPECS = [...SPEC_TABLE.entries()].map(([id, s]) => ({ cls: s.className, spec: s.specName, role: roleOfSpec(id)! }));

export interface PilotSeedOptions {
  /** The signed-in user's account subject. */
  me: string;
  /** The world's clock (the fake's `now`). */
  now: number;
  seed?: number;
  /** Other players. */
  others?: number;
  myCharacters?: number;
  /** Other players' Looking Cards. */
  poolCards?: number;
  runCards?: number;
  /** Looking Cards of the user's own first characters, one per run type listed. */
  myLooking?: string[];
  /** One other player's display name (for markup checks). */
  oddHandle?: string;
}

/** A small, fast generator: the same seed gives the same sequence. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function pilotSeed(o: PilotSeedOptions): Seed {
  const rnd = random(o.seed ?? 7);
  const int = (lo: number, hi: number) => lo + Math.floor(rnd() * (hi - lo + 1));
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)]!;
  let next = 1;
  const character = (owner: string): Character => {
    const s = pick(SPECS);
    const realm = pick(REALMS);
    const c: Character = {
      id: `${owner}-c${next++}`,
      region: 'eu',
      realm,
      realmSlug: realm.toLowerCase().replace(/'/g, '').replace(/\s+/g, '-'),
      name: pick(NAMES),
      class: s.cls,
      spec: s.spec,
      verified: rnd() < 0.5,
    };
    if (rnd() < 0.9) c.ilvl = int(600, 640);
    if (c.verified) c.lastSyncedAt = o.now - int(1, 600) * 60_000;
    return c;
  };
  const users: Seed['users'] = {};
  const roleOf = (c: Character) => SPECS.find((s) => s.cls === c.class && s.spec === c.spec)!.role;

  const mine = Array.from({ length: o.myCharacters ?? 3 }, () => character(o.me));
  users[o.me] = { characters: mine };
  const others = Array.from({ length: o.others ?? 12 }, (_, i) => {
    const sub = `pilot-${i + 1}`;
    const handle = i === 0 && o.oddHandle !== undefined ? o.oddHandle : `${HANDLES[i % HANDLES.length]}${i >= HANDLES.length ? i : ''}`;
    const characters = Array.from({ length: int(1, 4) }, () => character(sub));
    users[sub] = { handle, characters };
    return { sub, handle, characters };
  });

  const looking: LookingCard[] = [];
  const card = (sub: string, handle: string, c: Character, runType: string): LookingCard => {
    const keyMin = int(2, 14);
    const l: LookingCard = {
      id: `lc-${next++}`,
      sub,
      handle,
      characterId: c.id,
      character: c,
      runType,
      roles: rnd() < 0.15 ? [roleOf(c), 'coach'] : [roleOf(c)],
      keyMin,
      keyMax: int(keyMin, 25),
      openToReview: rnd() < 0.5,
      openToLowerGeared: rnd() < 0.5,
      createdAt: o.now - int(1, 50) * 60_000,
      expiresAt: o.now + int(10, 60) * 60_000,
    };
    if (rnd() < 0.4) l.dungeons = DUNGEONS.filter(() => rnd() < 0.5);
    return l;
  };
  for (let i = 0; i < (o.poolCards ?? 40); i++) {
    const p = pick(others);
    looking.push(card(p.sub, p.handle, pick(p.characters), pick(RUN_TYPES)));
  }
  (o.myLooking ?? []).forEach((runType, i) => {
    const c = mine[i % mine.length]!;
    const l = card(o.me, o.me, c, runType);
    // Wide open, so the service's matching fills the inbox.
    l.keyMin = 2;
    l.keyMax = 25;
    delete l.dungeons;
    looking.push(l);
  });

  const runCards: RunCard[] = [];
  const applications: Seed['applications'] = {};
  for (let i = 0; i < (o.runCards ?? 8); i++) {
    const host = pick(others);
    const hc = pick(host.characters);
    const needed: Record<string, number> = { tank: 1, healer: 1, dps: 3 };
    if (rnd() < 0.25) needed.coach = 1;
    const roster: RunCard['roster'] = [{ sub: host.sub, handle: host.handle, role: roleOf(hc), character: hc }];
    for (const p of others) {
      if (p === host || roster.length >= 5 || rnd() > 0.2) continue;
      const c = pick(p.characters);
      roster.push({ sub: p.sub, handle: p.handle, role: roleOf(c), character: c });
    }
    const r: RunCard = {
      id: `rc-${next++}`,
      ownerSub: host.sub,
      ownerHandle: host.handle,
      runType: pick(RUN_TYPES),
      dungeon: pick(DUNGEONS),
      keyLevel: int(2, 20),
      neededRoles: needed,
      status: rnd() < 0.15 ? 'locked' : 'open',
      roster,
      reviewOffered: rnd() < 0.3,
      lowerGearedWelcome: rnd() < 0.3,
      createdAt: o.now - int(1, 90) * 60_000,
      updatedAt: o.now - int(0, 30) * 60_000,
    };
    if (rnd() < 0.3) r.minIlvl = int(605, 630);
    if (rnd() < 0.2) r.minCleanRuns = int(1, 5);
    runCards.push(r);
    const applicant = pick(others);
    if (applicant !== host && !roster.some((m) => m.sub === applicant.sub)) {
      const c = pick(applicant.characters);
      applications[r.id] = [{ sub: applicant.sub, role: roleOf(c), character: c, status: 'pending', matchReason: `${c.name} fits the ${roleOf(c)} seat` }];
    }
  }
  return { users, looking, runCards, applications };
}
