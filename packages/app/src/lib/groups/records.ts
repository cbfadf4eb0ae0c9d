// The records exchanged with the Group Finder service, and the checks every answer passes before use.
// Lists keep the entries that check out and drop the rest; an envelope that does not check out is refused.

export interface Character {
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

export interface ArmoryCharacter {
  name: string;
  realm: string;
  region: string;
  class: string;
  spec: string;
  ilvl?: number;
  avatar?: string;
}

export interface Realm {
  slug: string;
  name: string;
}

export interface LookingCard {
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

export interface NeededRoles {
  tank: number;
  healer: number;
  dps: number;
  coach?: number;
}

export type RunCardStatus = 'open' | 'locked' | 'cancelled';

export interface RosterMember {
  sub: string;
  handle: string;
  role: string;
  character: Character;
}

export interface RunCard {
  id: string;
  ownerSub: string;
  ownerHandle: string;
  runType: string;
  dungeon: string;
  keyLevel: number;
  neededRoles: NeededRoles;
  minIlvl?: number;
  minCleanRuns?: number;
  status: RunCardStatus;
  roster: RosterMember[];
  reviewOffered: boolean;
  lowerGearedWelcome: boolean;
  broadcastAt?: number;
  createdAt: number;
  updatedAt: number;
}

export type ApplicationStatus = 'pending' | 'accepted' | 'declined';

export interface Application {
  sub: string;
  role: string;
  character: Character;
  matchReason?: string;
  note?: string;
  status: ApplicationStatus;
}

export interface Match {
  card: RunCard;
  reason: string;
}

export interface Agreement {
  runType: string;
  label: string;
  agreementVersion: number;
  agreement: string[];
}

export interface LookingList {
  mine: LookingCard[];
  pool: LookingCard[];
  mySub: string;
}

export interface RunCardList {
  runCards: RunCard[];
  mySub: string;
  myApplications: Record<string, ApplicationStatus>;
  pendingByCard: Record<string, number>;
  inbox: Match[];
}

export interface InviteList {
  text: string;
  invites: unknown[];
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
/** An optional field passes absent or as JSON null (which is dropped, so readers see it absent). */
function optional(o: Obj, key: string, test: (x: unknown) => boolean): boolean {
  const v = o[key];
  if (v === null) delete o[key];
  return v == null || test(v);
}
const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
const APPLICATION_STATUSES: readonly string[] = ['pending', 'accepted', 'declined'];
const CARD_STATUSES: readonly string[] = ['open', 'locked', 'cancelled'];

/** The entries of a list that pass the check; anything but a list gives null. */
function listOf<T>(v: unknown, test: (x: unknown) => x is T): T[] | null {
  return Array.isArray(v) ? v.filter(test) : null;
}

export function isCharacter(v: unknown): v is Character {
  return (
    isObj(v) &&
    isText(v.id) &&
    isText(v.region) &&
    isText(v.realm) &&
    isText(v.realmSlug) &&
    isText(v.name) &&
    isText(v.class) &&
    isText(v.spec) &&
    isBool(v.verified) &&
    optional(v, 'ilvl', isNum) &&
    optional(v, 'avatar', isText) &&
    optional(v, 'lastSyncedAt', isNum)
  );
}

export function isArmoryCharacter(v: unknown): v is ArmoryCharacter {
  return (
    isObj(v) &&
    isText(v.name) &&
    isText(v.realm) &&
    isText(v.region) &&
    isText(v.class) &&
    isText(v.spec) &&
    optional(v, 'ilvl', isNum) &&
    optional(v, 'avatar', isText)
  );
}

export function isRealm(v: unknown): v is Realm {
  return isObj(v) && isText(v.slug) && isText(v.name);
}

export function isLookingCard(v: unknown): v is LookingCard {
  return (
    isObj(v) &&
    isText(v.id) &&
    isText(v.sub) &&
    isText(v.handle) &&
    isText(v.characterId) &&
    isCharacter(v.character) &&
    isText(v.runType) &&
    isTextList(v.roles) &&
    optional(v, 'keyMin', isNum) &&
    optional(v, 'keyMax', isNum) &&
    optional(v, 'dungeons', isTextList) &&
    isBool(v.openToReview) &&
    isBool(v.openToLowerGeared) &&
    isNum(v.createdAt) &&
    isNum(v.expiresAt)
  );
}

function isNeededRoles(v: unknown): v is NeededRoles {
  return isObj(v) && isNum(v.tank) && isNum(v.healer) && isNum(v.dps) && optional(v, 'coach', isNum);
}

export function isRosterMember(v: unknown): v is RosterMember {
  return isObj(v) && isText(v.sub) && isText(v.handle) && isText(v.role) && isCharacter(v.character);
}

export function isRunCard(v: unknown): v is RunCard {
  return (
    isObj(v) &&
    isText(v.id) &&
    isText(v.ownerSub) &&
    isText(v.ownerHandle) &&
    isText(v.runType) &&
    isText(v.dungeon) &&
    isNum(v.keyLevel) &&
    isNeededRoles(v.neededRoles) &&
    optional(v, 'minIlvl', isNum) &&
    optional(v, 'minCleanRuns', isNum) &&
    isText(v.status) &&
    CARD_STATUSES.includes(v.status) &&
    Array.isArray(v.roster) &&
    v.roster.every(isRosterMember) &&
    isBool(v.reviewOffered) &&
    isBool(v.lowerGearedWelcome) &&
    optional(v, 'broadcastAt', isNum) &&
    isNum(v.createdAt) &&
    isNum(v.updatedAt)
  );
}

export function isApplication(v: unknown): v is Application {
  return (
    isObj(v) &&
    isText(v.sub) &&
    isText(v.role) &&
    isCharacter(v.character) &&
    optional(v, 'matchReason', isText) &&
    optional(v, 'note', isText) &&
    isText(v.status) &&
    APPLICATION_STATUSES.includes(v.status)
  );
}

export function isMatch(v: unknown): v is Match {
  return isObj(v) && isRunCard(v.card) && isText(v.reason);
}

/** A map of card id → value, keeping the entries whose value passes. */
function mapOf<T>(v: unknown, test: (x: unknown) => x is T): Record<string, T> | null {
  if (v == null) return {};
  if (!isObj(v)) return null;
  const out: Record<string, T> = Object.create(null);
  for (const [k, x] of Object.entries(v)) if (test(x)) out[k] = x;
  return out;
}

const isAppStatus = (v: unknown): v is ApplicationStatus => isText(v) && APPLICATION_STATUSES.includes(v);

// Each reader takes an answer body and gives the checked value, or null when its envelope is wrong.

export function readCharacters(v: unknown): { characters: Character[] } | null {
  const characters = isObj(v) ? listOf(v.characters, isCharacter) : null;
  return characters ? { characters } : null;
}

export function readRealms(v: unknown): { configured: boolean; realms: Realm[] } | null {
  if (!isObj(v) || !isBool(v.configured)) return null;
  const realms = v.realms == null ? [] : listOf(v.realms, isRealm);
  return realms ? { configured: v.configured, realms } : null;
}

export function readArmoryLookup(v: unknown): { character: ArmoryCharacter } | null {
  return isObj(v) && isArmoryCharacter(v.character) ? { character: v.character } : null;
}

export function readLookingList(v: unknown): LookingList | null {
  if (!isObj(v) || !isText(v.mySub)) return null;
  const mine = listOf(v.mine, isLookingCard);
  const pool = listOf(v.pool, isLookingCard);
  return mine && pool ? { mine, pool, mySub: v.mySub } : null;
}

export function readRunCardList(v: unknown): RunCardList | null {
  if (!isObj(v) || !isText(v.mySub)) return null;
  const runCards = listOf(v.runCards, isRunCard);
  const myApplications = mapOf(v.myApplications, isAppStatus);
  const pendingByCard = mapOf(v.pendingByCard, isNum);
  const inbox = v.inbox == null ? [] : listOf(v.inbox, isMatch);
  if (!runCards || !myApplications || !pendingByCard || !inbox) return null;
  return { runCards, mySub: v.mySub, myApplications, pendingByCard, inbox };
}

export function readApplications(v: unknown): { applications: Application[] } | null {
  const applications = isObj(v) ? listOf(v.applications, isApplication) : null;
  return applications ? { applications } : null;
}

export function readInviteList(v: unknown): InviteList | null {
  return isObj(v) && isText(v.text) && Array.isArray(v.invites) ? { text: v.text, invites: v.invites } : null;
}

export function readCount(v: unknown): { count: number } | null {
  return isObj(v) && isNum(v.count) ? { count: v.count } : null;
}

/** The soonest expiry of the user's own cards, null for none; a loop, as a spread fails on a very long list. */
export function soonestExpiry(cards: ReadonlyArray<{ expiresAt: number }>): number | null {
  let soonest: number | null = null;
  for (const c of cards) if (soonest === null || c.expiresAt < soonest) soonest = c.expiresAt;
  return soonest;
}

/** A refusal's agreement with the defaults filled; none without `needsAgreement` and a run type. */
export function readAgreement(v: unknown): Agreement | undefined {
  if (!isObj(v) || v.needsAgreement !== true || !isText(v.runType) || v.runType === '') return undefined;
  return {
    runType: v.runType,
    label: isText(v.label) ? v.label : v.runType,
    agreementVersion: isNum(v.agreementVersion) ? v.agreementVersion : 1,
    agreement: isTextList(v.agreement) ? v.agreement : [],
  };
}

// Game-account answers.

export interface LinkStatus {
  linked: boolean;
  region?: string;
  configured?: boolean;
}

export interface Candidate {
  name: string;
  realm: string;
  realmSlug: string;
  class: string;
  alreadyImported: boolean;
}

export interface Account {
  linked: boolean;
  needsRelink?: boolean;
  candidates?: Candidate[];
  slotsLeft?: number;
}

export function readLinkStatus(v: unknown): LinkStatus | null {
  if (!isObj(v) || !isBool(v.linked)) return null;
  const out: LinkStatus = { linked: v.linked };
  if (isText(v.region)) out.region = v.region;
  if (isBool(v.configured)) out.configured = v.configured;
  return out;
}

export function isCandidate(v: unknown): v is Candidate {
  return (
    isObj(v) && isText(v.name) && isText(v.realm) && isText(v.realmSlug) && isText(v.class) && isBool(v.alreadyImported)
  );
}

export function readAccount(v: unknown): Account | null {
  if (!isObj(v) || !isBool(v.linked)) return null;
  const out: Account = { linked: v.linked };
  if (isBool(v.needsRelink)) out.needsRelink = v.needsRelink;
  if (v.candidates != null) {
    const candidates = listOf(v.candidates, isCandidate);
    if (!candidates) return null;
    out.candidates = candidates;
  }
  if (isNum(v.slotsLeft)) out.slotsLeft = v.slotsLeft;
  return out;
}

export function readImport(v: unknown): { imported: number } | null {
  return isObj(v) && isNum(v.imported) ? { imported: v.imported } : null;
}

export function readLinkStart(v: unknown): { authorizeUrl: string } | null {
  // Only a web address is opened or navigated to; anything else (a script URL) is refused.
  return isObj(v) && isText(v.authorizeUrl) && /^https?:\/\//i.test(v.authorizeUrl) ? { authorizeUrl: v.authorizeUrl } : null;
}
