// The Group Finder and game-account routes of the fake service, with state per account subject (the
// `sub` of the bearer). Tests program it in-process through `groupsWorld(fake)` or over the side door by
// seeding the key "groups" with a `GroupsSeed`, which is merged in before the next request.
import type { FakeAnswer, FakeRequest, FakeService } from './server';
import { liveBoard, liveMatch } from './live';

interface Character {
  id: string;
  region: string;
  realm: string;
  realmSlug: string;
  name: string;
  class: string;
  spec: string;
  ilvl?: number;
  avatar?: string;
  lastSyncedAt?: number;
  verified: boolean;
}

interface ArmoryCharacter {
  name: string;
  realm: string;
  region: string;
  class: string;
  spec: string;
  ilvl?: number;
}

interface Candidate {
  name: string;
  realm: string;
  realmSlug: string;
  class: string;
  spec?: string;
  ilvl?: number;
}

interface LookingCard {
  id: string;
  sub: string;
  handle: string;
  characterId: string;
  character: Character;
  runType: string;
  roles: string[];
  keyMin?: number;
  keyMax?: number;
  dungeons?: string[];
  openToReview: boolean;
  openToLowerGeared: boolean;
  createdAt: number;
  expiresAt: number;
}

interface RosterMember {
  sub: string;
  handle: string;
  role: string;
  character: Character;
}

interface RunCard {
  id: string;
  ownerSub: string;
  ownerHandle: string;
  runType: string;
  dungeon: string;
  keyLevel: number;
  neededRoles: Record<string, number>;
  minIlvl?: number;
  minCleanRuns?: number;
  status: 'open' | 'locked' | 'cancelled';
  roster: RosterMember[];
  reviewOffered: boolean;
  lowerGearedWelcome: boolean;
  createdAt: number;
  updatedAt: number;
}

interface Application {
  sub: string;
  role: string;
  character: Character;
  matchReason?: string;
  note?: string;
  status: 'pending' | 'accepted' | 'declined';
}

/** The game-account side of one user. */
interface LinkState {
  linked: boolean;
  region: string;
  candidates: Candidate[];
  /** Absent: the account answer carries no `slotsLeft`. */
  slotsLeft?: number;
  needsRelink: boolean;
  imported: Set<string>;
}

interface UserState {
  handle: string | null;
  characters: Character[];
  agreements: Set<string>;
  /** Refusals still to give after an acceptance (the retry case). */
  extraRefusals: number;
  cleanRuns: Map<string, { timed: boolean; mechanicFailures: number }>;
  link: LinkState;
}

export interface GroupsWorld {
  users: Map<string, UserState>;
  looking: LookingCard[];
  runCards: RunCard[];
  applications: Map<string, Application[]>;
  armory: { configured: boolean; realms: { slug: string; name: string }[]; characters: ArmoryCharacter[] };
  /** Whether the service can link game accounts at all. */
  linkConfigured: boolean;
  /** Looking-card lifetime and extension, in ms. */
  cardLifetimeMs: number;
  now(): number;
  nextId: number;
}

/** What a test may seed, per subject or for the world. */
export interface GroupsSeed {
  users?: Record<
    string,
    {
      handle?: string | null;
      characters?: Character[];
      agreements?: string[];
      extraRefusals?: number;
      link?: { linked?: boolean; region?: string; candidates?: Candidate[]; slotsLeft?: number | null; needsRelink?: boolean; imported?: string[] };
    }
  >;
  looking?: LookingCard[];
  runCards?: RunCard[];
  applications?: Record<string, Application[]>;
  armory?: Partial<GroupsWorld['armory']>;
  linkConfigured?: boolean;
}

const AGREEMENTS: Record<string, { label: string; lines: string[] }> = {
  'growth-vault': {
    label: 'Growth Vault',
    lines: [
      'This is a growth run: completion and learning come before the timer.',
      'Lower-geared and less-experienced players are welcome here.',
      'Mistakes are expected and used for practice — keep feedback kind and constructive.',
      'Be patient, explain mechanics when asked, and assume good intent.',
    ],
  },
  'timed-completion': {
    label: 'Timed Completion',
    lines: [
      'Goal: beat the timer for crests/vault — a clean +1 is a success.',
      'Come prepared (consumables, routes you know) and play with focus.',
      'Know your interrupts and major mechanics; avoid avoidable damage.',
      'Stay positive if it gets tight — no rage, no bailing mid-key.',
    ],
  },
  'progression-push': {
    label: 'Progression Push',
    lines: [
      'Goal: push score/keys — the timer and execution both matter.',
      'Bring near-optimal gear, talents, consumables, and route knowledge.',
      'Tight cooldown usage, kicks, and mechanic execution are expected.',
      'Communicate clearly and keep it constructive under pressure.',
    ],
  },
  'route-lab': {
    label: 'Tech Lab',
    lines: [
      'This is an experiment: we are testing routes, pulls, and cooldown timings.',
      'Wipes and mistakes are DATA, not failures — we learn from them.',
      'Expect to stop, discuss, and re-pull; the timer is secondary.',
      'Bring ideas and a willingness to try things that might not work.',
    ],
  },
};

/** The side-door seed key whose value (a `GroupsSeed`) is taken in before the next request. */
export const GROUPS_SEED_KEY = 'groups';
const SEED_KEY = GROUPS_SEED_KEY;
const WORLD_KEY = 'groups.world';

const slug = (realm: string) => realm.toLowerCase().replace(/'/g, '').replace(/\s+/g, '-');
const text = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const bad = (error: string): FakeAnswer => ({ status: 400, body: { error } });
const notFound = (error = 'not found'): FakeAnswer => ({ status: 404, body: { error } });
const done: FakeAnswer = { status: 204 };

function newUser(handle: string | null): UserState {
  return {
    handle,
    characters: [],
    agreements: new Set(),
    extraRefusals: 0,
    cleanRuns: new Map(),
    link: { linked: false, region: 'us', candidates: [], slotsLeft: 0, needsRelink: false, imported: new Set() },
  };
}

/** The world of a fake service, made on first use. */
export function groupsWorld(fake: FakeService): GroupsWorld {
  let w = fake.state.get(WORLD_KEY) as GroupsWorld | undefined;
  if (!w) {
    w = {
      users: new Map(),
      looking: [],
      runCards: [],
      applications: new Map(),
      armory: { configured: true, realms: [], characters: [] },
      linkConfigured: true,
      cardLifetimeMs: 60 * 60_000,
      now: () => Date.now(),
      nextId: 1,
    };
    fake.state.set(WORLD_KEY, w);
  }
  return w;
}

export function seedGroups(fake: FakeService, seed: GroupsSeed): void {
  const w = groupsWorld(fake);
  for (const [sub, u] of Object.entries(seed.users ?? {})) {
    const user = w.users.get(sub) ?? newUser(sub);
    w.users.set(sub, user);
    if (u.handle !== undefined) user.handle = u.handle;
    if (u.characters) user.characters = u.characters;
    if (u.agreements) user.agreements = new Set(u.agreements);
    if (u.extraRefusals !== undefined) user.extraRefusals = u.extraRefusals;
    if (u.link) {
      const l = user.link;
      if (u.link.linked !== undefined) l.linked = u.link.linked;
      if (u.link.region !== undefined) l.region = u.link.region;
      if (u.link.candidates) l.candidates = u.link.candidates;
      if (u.link.slotsLeft !== undefined) l.slotsLeft = u.link.slotsLeft === null ? undefined : u.link.slotsLeft;
      if (u.link.needsRelink !== undefined) l.needsRelink = u.link.needsRelink;
      if (u.link.imported) l.imported = new Set(u.link.imported);
    }
  }
  if (seed.looking) w.looking = seed.looking;
  if (seed.runCards) w.runCards = seed.runCards;
  if (seed.applications) w.applications = new Map(Object.entries(seed.applications));
  if (seed.armory) w.armory = { ...w.armory, ...seed.armory };
  if (seed.linkConfigured !== undefined) w.linkConfigured = seed.linkConfigured;
}

/** A seed sent over the side door is taken in before the request that follows it. */
function worldOf(fake: FakeService): GroupsWorld {
  const seed = fake.state.get(SEED_KEY) as GroupsSeed | undefined;
  if (seed && typeof seed === 'object') {
    fake.state.delete(SEED_KEY);
    seedGroups(fake, seed);
  }
  return groupsWorld(fake);
}

type Ctx = { w: GroupsWorld; sub: string; me: UserState; req: FakeRequest; body: Record<string, unknown> };
type Op = (c: Ctx) => FakeAnswer;

function authed(fake: FakeService, op: Op) {
  return (req: FakeRequest): FakeAnswer => {
    const user = fake.userOf(req);
    if (!user) return UNAUTHORIZED;
    const w = worldOf(fake);
    let me = w.users.get(user.sub);
    if (!me) {
      me = newUser(user.username ?? user.email ?? user.sub);
      w.users.set(user.sub, me);
    }
    const raw = req.json();
    const body = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
    return op({ w, sub: user.sub, me, req, body });
  };
}

const UNAUTHORIZED: FakeAnswer = { status: 401, body: { error: 'unauthorized' } };

function id(w: GroupsWorld, prefix: string): string {
  return `${prefix}${w.nextId++}`;
}

function fits(card: LookingCard, run: RunCard): boolean {
  if (card.runType !== run.runType) return false;
  if (card.keyMin !== undefined && run.keyLevel < card.keyMin) return false;
  if (card.keyMax !== undefined && run.keyLevel > card.keyMax) return false;
  return !(card.dungeons && card.dungeons.length > 0 && !card.dungeons.includes(run.dungeon));
}

function refusal(c: Ctx, runType: string): FakeAnswer | null {
  if (c.me.handle === null) return { status: 409, body: { error: 'Choose a display name first.', needsHandle: true } };
  const accepted = c.me.agreements.has(runType);
  if (accepted && c.me.extraRefusals <= 0) return null;
  if (accepted) c.me.extraRefusals -= 1;
  const a = AGREEMENTS[runType];
  return {
    status: 409,
    body: { error: 'Please accept the run agreement first.', needsAgreement: true, runType, label: a?.label ?? runType, agreementVersion: 1, agreement: a?.lines ?? [] },
  };
}

/** Every seat asked for is taken (the host's own seat aside). */
function rosterFull(card: RunCard): boolean {
  const seats = Object.values(card.neededRoles).reduce((a, b) => a + b, 0);
  return seats > 0 && card.roster.filter((m) => m.sub !== card.ownerSub).length >= seats;
}

/** A new open card goes out as a match to everyone else with a live Looking Card it fits, once per user. */
function pushMatches(fake: FakeService, w: GroupsWorld, card: RunCard): void {
  const told = new Set<string>();
  for (const l of w.looking) {
    if (l.sub === card.ownerSub || told.has(l.sub) || l.expiresAt <= w.now() || !fits(l, card)) continue;
    told.add(l.sub);
    liveMatch(fake, l.sub, card, `Fits ${l.character.name}'s ${AGREEMENTS[card.runType]?.label ?? card.runType} card (+${card.keyLevel})`);
  }
}

function cleanCount(u: UserState): number {
  let n = 0;
  for (const r of u.cleanRuns.values()) if (r.timed && r.mechanicFailures <= 1) n += 1;
  return n;
}

export function groupsRoutes(fake: FakeService): void {
  const on = (method: string, path: string, op: Op) => fake.route(method, path, authed(fake, op));

  // Characters and the armory.
  on('GET', '/api/characters', ({ me }) => ({ body: { characters: me.characters } }));
  on('POST', '/api/characters', ({ w, me, body: b }) => {
    if (!text(b.region) || !text(b.name) || !text(b.realm) || !text(b.class) || !text(b.spec)) return bad('region, name, realm, class and spec are required');
    const c: Character = { id: id(w, 'ch'), region: b.region, realm: b.realm, realmSlug: slug(b.realm), name: b.name, class: b.class, spec: b.spec, verified: false };
    if (num(b.ilvl)) c.ilvl = b.ilvl;
    me.characters.push(c);
    return { status: 201, body: c };
  });
  on('DELETE', '/api/characters/:id', ({ w, sub, me, req }) => {
    const before = me.characters.length;
    me.characters = me.characters.filter((c) => c.id !== req.params.id);
    if (me.characters.length === before) return notFound('no such character');
    w.looking = w.looking.filter((l) => !(l.sub === sub && l.characterId === req.params.id));
    return done;
  });
  on('GET', '/api/armory/realms', ({ w, req }) => ({
    body: { configured: w.armory.configured, realms: w.armory.configured && req.query.get('region') ? w.armory.realms : [] },
  }));
  const armoryFind = (w: GroupsWorld, region: string, realm: string, name: string) =>
    w.armory.characters.find((a) => a.region === region && slug(a.realm) === slug(realm) && a.name.toLowerCase() === name.toLowerCase());
  on('GET', '/api/armory/character', ({ w, req }) => {
    if (!w.armory.configured) return { status: 503, body: { error: 'Armory lookup is not configured.' } };
    const q = req.query;
    const found = armoryFind(w, q.get('region') ?? '', q.get('realm') ?? '', q.get('name') ?? '');
    return found ? { body: { character: found } } : notFound('Character not found on the Armory.');
  });
  on('POST', '/api/characters/lookup', ({ w, me, body: b }) => {
    if (!text(b.region) || !text(b.realm) || !text(b.name)) return bad('region, realm and name are required');
    const a = armoryFind(w, b.region, b.realm, b.name);
    if (!a) return notFound('Character not found on the Armory.');
    const c: Character = { id: id(w, 'ch'), region: a.region, realm: a.realm, realmSlug: slug(a.realm), name: a.name, class: a.class, spec: a.spec, verified: false, lastSyncedAt: w.now() };
    if (a.ilvl !== undefined) c.ilvl = a.ilvl;
    me.characters.push(c);
    return { status: 201, body: c };
  });

  // Looking cards.
  on('GET', '/api/lfg/looking', ({ w, sub }) => {
    const now = w.now();
    const live = w.looking.filter((l) => l.expiresAt > now);
    return { body: { mine: live.filter((l) => l.sub === sub), pool: live, mySub: sub } };
  });
  on('POST', '/api/lfg/looking', (c) => {
    const { w, sub, me, body: b } = c;
    const ch = me.characters.find((x) => x.id === b.characterId);
    if (!ch) return bad('unknown character');
    if (!text(b.runType) || !AGREEMENTS[b.runType]) return bad('unknown run type');
    if (!Array.isArray(b.roles) || b.roles.length === 0) return bad('pick at least one role');
    if (me.handle === null) return { status: 409, body: { error: 'Choose a display name first.', needsHandle: true } };
    const now = w.now();
    // One card per character and run type: posting again replaces it.
    w.looking = w.looking.filter((l) => !(l.sub === sub && l.characterId === ch.id && l.runType === b.runType));
    const card: LookingCard = {
      id: id(w, 'lc'), sub, handle: me.handle, characterId: ch.id, character: ch, runType: b.runType,
      roles: b.roles.filter(text), openToReview: false, openToLowerGeared: false, createdAt: now, expiresAt: now + w.cardLifetimeMs,
    };
    if (num(b.keyMin)) card.keyMin = b.keyMin;
    if (num(b.keyMax)) card.keyMax = b.keyMax;
    if (Array.isArray(b.dungeons) && b.dungeons.length > 0) card.dungeons = b.dungeons.filter(text);
    w.looking.push(card);
    return { status: 201, body: card };
  });
  on('POST', '/api/lfg/looking/:id/extend', ({ w, sub, req }) => {
    const card = w.looking.find((l) => l.id === req.params.id && l.sub === sub);
    if (!card) return notFound('no such card');
    card.expiresAt = Math.max(card.expiresAt, w.now()) + w.cardLifetimeMs;
    return done;
  });
  on('DELETE', '/api/lfg/looking/:id', ({ w, sub, req }) => {
    const before = w.looking.length;
    w.looking = w.looking.filter((l) => !(l.id === req.params.id && l.sub === sub));
    return w.looking.length === before ? notFound('no such card') : done;
  });

  // Run cards.
  on('GET', '/api/lfg/run-cards', ({ w, sub }) => {
    const myApplications: Record<string, string> = {};
    const pendingByCard: Record<string, number> = {};
    for (const [cardId, apps] of w.applications) {
      const mine = apps.find((a) => a.sub === sub);
      if (mine) myApplications[cardId] = mine.status;
      const card = w.runCards.find((r) => r.id === cardId);
      if (card?.ownerSub === sub) pendingByCard[cardId] = apps.filter((a) => a.status === 'pending').length;
    }
    const myCards = w.looking.filter((l) => l.sub === sub && l.expiresAt > w.now());
    const inbox = w.runCards
      .filter((r) => r.status === 'open' && r.ownerSub !== sub)
      .flatMap((r) => {
        const hit = myCards.find((l) => fits(l, r));
        return hit ? [{ card: r, reason: `Fits ${hit.character.name}'s ${AGREEMENTS[r.runType]?.label ?? r.runType} card (+${r.keyLevel})` }] : [];
      });
    return { body: { runCards: w.runCards.filter((r) => r.status !== 'cancelled'), mySub: sub, myApplications, pendingByCard, inbox } };
  });
  on('POST', '/api/lfg/run-cards', (c) => {
    const { w, sub, me, body: b } = c;
    const ch = me.characters.find((x) => x.id === b.characterId);
    if (!ch) return bad('unknown character');
    if (!text(b.runType) || !AGREEMENTS[b.runType]) return bad('unknown run type');
    if (!text(b.dungeon) || !num(b.keyLevel)) return bad('pick a dungeon and key level');
    const refused = refusal(c, b.runType);
    if (refused) return refused;
    const now = w.now();
    const needed = (b.neededRoles ?? {}) as Record<string, unknown>;
    const card: RunCard = {
      id: id(w, 'rc'), ownerSub: sub, ownerHandle: me.handle!, runType: b.runType, dungeon: b.dungeon, keyLevel: b.keyLevel,
      neededRoles: Object.fromEntries(Object.entries(needed).filter(([, v]) => num(v))) as Record<string, number>,
      status: 'open', roster: [{ sub, handle: me.handle!, role: text(b.ownerRole) ? b.ownerRole : 'dps', character: ch }],
      reviewOffered: false, lowerGearedWelcome: false, createdAt: now, updatedAt: now,
    };
    if (num(b.minIlvl)) card.minIlvl = b.minIlvl;
    if (num(b.minCleanRuns)) card.minCleanRuns = b.minCleanRuns;
    w.runCards.push(card);
    pushMatches(fake, w, card);
    return { status: 201, body: card };
  });
  const ownCard = (w: GroupsWorld, sub: string, cardId: string): RunCard | FakeAnswer => {
    const card = w.runCards.find((r) => r.id === cardId && r.status !== 'cancelled');
    if (!card) return notFound('no such run');
    return card.ownerSub === sub ? card : { status: 403, body: { error: 'Only the host can do that.' } };
  };
  const isCard = (x: RunCard | FakeAnswer): x is RunCard => 'ownerSub' in x;
  on('PUT', '/api/lfg/run-cards/:id', ({ w, sub, req, body: b }) => {
    const card = ownCard(w, sub, req.params.id);
    if (!isCard(card)) return card;
    if (b.status !== 'locked' && b.status !== 'open') return bad('status must be "locked" or "open"');
    card.status = b.status;
    card.updatedAt = w.now();
    liveBoard(fake, card, 'run-updated', card.roster.map((m) => m.sub).filter((s) => s !== sub));
    return done;
  });
  on('DELETE', '/api/lfg/run-cards/:id', ({ w, sub, req }) => {
    const card = ownCard(w, sub, req.params.id);
    if (!isCard(card)) return card;
    card.status = 'cancelled';
    card.updatedAt = w.now();
    liveBoard(fake, card, 'run-updated', card.roster.map((m) => m.sub).filter((s) => s !== sub));
    return done;
  });
  on('POST', '/api/lfg/run-cards/:id/apply', (c) => {
    const { w, sub, me, req, body: b } = c;
    const card = w.runCards.find((r) => r.id === req.params.id && r.status === 'open');
    if (!card) return notFound('This run is not open.');
    if (card.ownerSub === sub) return bad('You host this run.');
    if (!text(b.role)) return bad('pick a role');
    const refused = refusal(c, card.runType);
    if (refused) return refused;
    const ch = b.characterId === undefined ? me.characters[0] : me.characters.find((x) => x.id === b.characterId);
    if (!ch) return bad('pick a character first');
    const apps = w.applications.get(card.id) ?? [];
    const others = apps.filter((a) => a.sub !== sub);
    const app: Application = { sub, role: b.role, character: ch, status: 'pending', matchReason: `${ch.name} fits the ${b.role} seat` };
    w.applications.set(card.id, [...others, app]);
    liveBoard(fake, card, 'application', [card.ownerSub]);
    return { status: 201, body: { status: 'pending' } };
  });
  on('DELETE', '/api/lfg/run-cards/:id/apply', ({ w, sub, req }) => {
    const apps = w.applications.get(req.params.id) ?? [];
    if (!apps.some((a) => a.sub === sub)) return notFound('no application');
    w.applications.set(req.params.id, apps.filter((a) => a.sub !== sub));
    const card = w.runCards.find((r) => r.id === req.params.id);
    if (card) card.roster = card.roster.filter((m) => m.sub !== sub || m.sub === card.ownerSub);
    return done;
  });
  on('GET', '/api/lfg/run-cards/:id/applications', ({ w, sub, req }) => {
    const card = ownCard(w, sub, req.params.id);
    if (!isCard(card)) return card;
    return { body: { applications: w.applications.get(card.id) ?? [] } };
  });
  const decide = (status: 'accepted' | 'declined'): Op => ({ w, sub, req }) => {
    const card = ownCard(w, sub, req.params.id);
    if (!isCard(card)) return card;
    const app = (w.applications.get(card.id) ?? []).find((a) => a.sub === req.params.sub);
    if (!app) return notFound('no such application');
    app.status = status;
    if (status === 'accepted' && !card.roster.some((m) => m.sub === app.sub)) {
      card.roster.push({ sub: app.sub, handle: w.users.get(app.sub)?.handle ?? app.sub, role: app.role, character: app.character });
    }
    card.updatedAt = w.now();
    liveBoard(fake, card, status, [app.sub]);
    if (status === 'accepted' && rosterFull(card)) liveBoard(fake, card, 'roster-full', card.roster.map((m) => m.sub));
    return done;
  };
  on('POST', '/api/lfg/run-cards/:id/applications/:sub/accept', decide('accepted'));
  on('POST', '/api/lfg/run-cards/:id/applications/:sub/decline', decide('declined'));
  on('GET', '/api/lfg/run-cards/:id/invite', ({ w, sub, req }) => {
    const card = ownCard(w, sub, req.params.id);
    if (!isCard(card)) return card;
    const invites = card.roster.filter((m) => m.sub !== sub).map((m) => `${m.character.name}-${m.character.realmSlug}`);
    return { body: { text: invites.map((n) => `/invite ${n}`).join('\n'), invites } };
  });
  on('POST', '/api/lfg/agreements/:runType', ({ me, req }) => {
    if (!AGREEMENTS[req.params.runType]) return bad('unknown run type');
    me.agreements.add(req.params.runType);
    return done;
  });
  on('GET', '/api/lfg/clean-runs', ({ me }) => ({ body: { count: cleanCount(me) } }));
  on('POST', '/api/lfg/clean-runs', ({ me, body: b }) => {
    if (!text(b.runHash) || typeof b.timed !== 'boolean' || !num(b.mechanicFailures)) return bad('not a clean-run record');
    me.cleanRuns.set(b.runHash, { timed: b.timed, mechanicFailures: b.mechanicFailures });
    return done;
  });

  // The game-account link.
  on('GET', '/api/blizzard/status', ({ w, me }) => ({ body: { linked: me.link.linked, region: me.link.region, configured: w.linkConfigured } }));
  on('GET', '/api/blizzard/account', ({ me }) => {
    const l = me.link;
    if (!l.linked) return { body: { linked: false } };
    const out: Record<string, unknown> = {
      linked: true,
      candidates: l.candidates.map((c) => ({ name: c.name, realm: c.realm, realmSlug: c.realmSlug, class: c.class, alreadyImported: l.imported.has(`${c.realmSlug}|${c.name.toLowerCase()}`) })),
    };
    if (l.needsRelink) out.needsRelink = true;
    if (l.slotsLeft !== undefined) out.slotsLeft = l.slotsLeft;
    return { body: out };
  });
  on('POST', '/api/blizzard/import', ({ w, me, body: b }) => {
    const l = me.link;
    if (!l.linked) return { status: 409, body: { error: 'Account not linked.' } };
    const keys = Array.isArray(b.keys) ? b.keys : [];
    let imported = 0;
    for (const k of keys as Array<Record<string, unknown>>) {
      if (!text(k?.realmSlug) || !text(k?.name)) continue;
      const key = `${k.realmSlug}|${k.name.toLowerCase()}`;
      const cand = l.candidates.find((c) => `${c.realmSlug}|${c.name.toLowerCase()}` === key);
      if (!cand) continue;
      const fresh = !l.imported.has(key);
      if (fresh && (l.slotsLeft ?? 0) <= 0) continue;
      const existing = me.characters.find((c) => c.realmSlug === cand.realmSlug && c.name.toLowerCase() === cand.name.toLowerCase());
      const ch: Character = existing ?? { id: id(w, 'ch'), region: l.region, realm: cand.realm, realmSlug: cand.realmSlug, name: cand.name, class: cand.class, spec: cand.spec ?? '', verified: true };
      ch.verified = true;
      ch.lastSyncedAt = w.now();
      if (cand.ilvl !== undefined) ch.ilvl = cand.ilvl;
      if (!existing) me.characters.push(ch);
      if (fresh) {
        l.imported.add(key);
        if (l.slotsLeft !== undefined) l.slotsLeft -= 1;
      }
      imported += 1;
    }
    return { body: { imported } };
  });
  on('DELETE', '/api/blizzard/link', ({ me }) => {
    me.link.linked = false;
    return done;
  });
  on('POST', '/api/blizzard/link/start', ({ w, sub, me, body: b }) => {
    if (!w.linkConfigured) return { status: 503, body: { error: 'Battle.net linking is not configured.' } };
    if (!text(b.region) || !text(b.returnTo)) return bad('region and returnTo are required');
    me.link.region = b.region;
    const ticket = id(w, 'bn');
    pendingLinks(fake).set(ticket, { sub, returnTo: b.returnTo });
    return { body: { authorizeUrl: `${fake.url}/bnet/authorize?ticket=${ticket}` } };
  });

  // The stand-in for the game maker's sign-in page: a visit links the account of the ticket.
  fake.route('GET', '/bnet/authorize', (req): FakeAnswer => {
    const ticket = req.query.get('ticket') ?? '';
    const pending = pendingLinks(fake).get(ticket);
    if (!pending) return { status: 400, body: 'unknown ticket' };
    pendingLinks(fake).delete(ticket);
    const w = worldOf(fake);
    const me = w.users.get(pending.sub) ?? newUser(pending.sub);
    w.users.set(pending.sub, me);
    me.link.linked = true;
    me.link.needsRelink = false;
    if (pending.returnTo === 'desktop') return { status: 200, headers: { 'Content-Type': 'text/plain' }, body: 'Linked. You can go back to Quellmir.' };
    const back = new URL(pending.returnTo);
    back.searchParams.set('bnet', 'linked');
    return { status: 302, headers: { Location: back.toString() } };
  });
}

function pendingLinks(fake: FakeService): Map<string, { sub: string; returnTo: string }> {
  let m = fake.state.get('groups.links') as Map<string, { sub: string; returnTo: string }> | undefined;
  if (!m) {
    m = new Map();
    fake.state.set('groups.links', m);
  }
  return m;
}

