// The records exchanged with the Group Finder service, and the checks every answer passes before use.
// Lists keep the entries that check out and drop the rest; an envelope that does not check out is refused.
// Fields are checked to their type and a sane range, lists are bounded, and long texts are cut in place.
import { epochMs, isPathId, listUpTo, shownText, wholeIn } from '../online/conventions';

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

// Sane ranges: far past any real record, so only a broken or hostile answer meets them.
/** A text shown to the user is cut to this many characters. */
const TEXT_MAX = 256;
/** A reason, note or agreement line. */
const LINE_MAX = 500;
const ILVL_MAX = 2000;
const KEY_LEVEL_MAX = 100;
const SEATS_MAX = 40;
const COUNT_MAX = 1_000_000_000;
/** List lengths kept, each far above what one user's Group Finder holds. */
export const GROUP_LISTS_MAX = {
  characters: 200,
  realms: 2000,
  pool: 1000,
  mine: 50,
  runCards: 500,
  inbox: 100,
  applications: 200,
  roster: SEATS_MAX,
  invites: SEATS_MAX,
  roles: 8,
  dungeons: 32,
  agreement: 20,
  candidates: 200,
} as const;

/** A required text field; one past `max` characters is cut there in place (ending in "…"). */
function text(o: Obj, key: string, max = TEXT_MAX): boolean {
  const v = o[key];
  if (!isText(v)) return false;
  if (v.length > max) o[key] = v.slice(0, max - 1) + '…';
  return true;
}
/** A required id: one that would name another path in a request is refused with its record. */
const idField = (o: Obj, key: string): boolean => isPathId(o[key]);
/** A required number within [min, max] (whole when asked). */
const numIn = (o: Obj, key: string, min: number, max: number, whole = false): boolean =>
  isNum(o[key]) && (o[key] as number) >= min && (o[key] as number) <= max && (!whole || Number.isInteger(o[key]));
/** A required epoch time a date can show. */
const timeField = (o: Obj, key: string): boolean => epochMs(o[key]) !== undefined;
/**
 * An optional field passes absent or as JSON null (which is dropped, so readers see it absent); one that
 * fails its test is dropped too, and the record stays.
 */
function optional(o: Obj, key: string, test: (o: Obj, key: string) => boolean): true {
  if (o[key] == null || !test(o, key)) delete o[key];
  return true;
}
/** A list of texts, cut to `max` entries of `len` characters; anything else fails. */
function textList(o: Obj, key: string, max: number, len = TEXT_MAX): boolean {
  const v = listUpTo(o[key], max);
  if (!v || !v.every(isText)) return false;
  o[key] = v.map((t) => (t.length > len ? t.slice(0, len - 1) + '…' : t));
  return true;
}
const APPLICATION_STATUSES: readonly string[] = ['pending', 'accepted', 'declined'];
const CARD_STATUSES: readonly string[] = ['open', 'locked', 'cancelled'];

/** The entries of a list (its first `max`) that pass the check; anything but a list gives null. */
function listOf<T>(v: unknown, test: (x: unknown) => x is T, max: number): T[] | null {
  const list = listUpTo(v, max);
  return list ? list.filter(test) : null;
}

/** An avatar is drawn as an image: only a web address of a sane length. */
const isAvatar = (o: Obj, key: string): boolean => isText(o[key]) && (o[key] as string).length <= 2048 && /^https?:\/\//i.test(o[key] as string);

export function isCharacter(v: unknown): v is Character {
  return (
    isObj(v) &&
    idField(v, 'id') &&
    text(v, 'region', 16) &&
    text(v, 'realm') &&
    text(v, 'realmSlug') &&
    text(v, 'name') &&
    text(v, 'class', 64) &&
    text(v, 'spec', 64) &&
    isBool(v.verified) &&
    optional(v, 'ilvl', (o, k) => numIn(o, k, 0, ILVL_MAX)) &&
    optional(v, 'avatar', isAvatar) &&
    optional(v, 'lastSyncedAt', timeField)
  );
}

export function isArmoryCharacter(v: unknown): v is ArmoryCharacter {
  return (
    isObj(v) &&
    text(v, 'name') &&
    text(v, 'realm') &&
    text(v, 'region', 16) &&
    text(v, 'class', 64) &&
    text(v, 'spec', 64) &&
    optional(v, 'ilvl', (o, k) => numIn(o, k, 0, ILVL_MAX)) &&
    optional(v, 'avatar', isAvatar)
  );
}

export function isRealm(v: unknown): v is Realm {
  return isObj(v) && text(v, 'slug') && text(v, 'name');
}

const keyLevelField = (o: Obj, k: string) => numIn(o, k, 0, KEY_LEVEL_MAX, true);

export function isLookingCard(v: unknown): v is LookingCard {
  return (
    isObj(v) &&
    idField(v, 'id') &&
    text(v, 'sub') &&
    text(v, 'handle', 64) &&
    text(v, 'characterId') &&
    isCharacter(v.character) &&
    text(v, 'runType', 64) &&
    textList(v, 'roles', GROUP_LISTS_MAX.roles, 32) &&
    optional(v, 'keyMin', keyLevelField) &&
    optional(v, 'keyMax', keyLevelField) &&
    optional(v, 'dungeons', (o, k) => textList(o, k, GROUP_LISTS_MAX.dungeons, 64)) &&
    isBool(v.openToReview) &&
    isBool(v.openToLowerGeared) &&
    timeField(v, 'createdAt') &&
    timeField(v, 'expiresAt')
  );
}

function isNeededRoles(v: unknown): v is NeededRoles {
  const seats = (o: Obj, k: string) => numIn(o, k, 0, SEATS_MAX, true);
  return isObj(v) && seats(v, 'tank') && seats(v, 'healer') && seats(v, 'dps') && optional(v, 'coach', seats);
}

export function isRosterMember(v: unknown): v is RosterMember {
  return isObj(v) && text(v, 'sub') && text(v, 'handle', 64) && text(v, 'role', 32) && isCharacter(v.character);
}

export function isRunCard(v: unknown): v is RunCard {
  return (
    isObj(v) &&
    idField(v, 'id') &&
    text(v, 'ownerSub') &&
    text(v, 'ownerHandle', 64) &&
    text(v, 'runType', 64) &&
    text(v, 'dungeon', 64) &&
    keyLevelField(v, 'keyLevel') &&
    isNeededRoles(v.neededRoles) &&
    optional(v, 'minIlvl', (o, k) => numIn(o, k, 0, ILVL_MAX)) &&
    optional(v, 'minCleanRuns', (o, k) => numIn(o, k, 0, COUNT_MAX, true)) &&
    isText(v.status) &&
    CARD_STATUSES.includes(v.status) &&
    Array.isArray(v.roster) &&
    v.roster.length <= GROUP_LISTS_MAX.roster &&
    v.roster.every(isRosterMember) &&
    isBool(v.reviewOffered) &&
    isBool(v.lowerGearedWelcome) &&
    optional(v, 'broadcastAt', timeField) &&
    timeField(v, 'createdAt') &&
    timeField(v, 'updatedAt')
  );
}

export function isApplication(v: unknown): v is Application {
  return (
    isObj(v) &&
    // The applicant's sub goes into the accept and decline paths.
    idField(v, 'sub') &&
    text(v, 'role', 32) &&
    isCharacter(v.character) &&
    optional(v, 'matchReason', (o, k) => text(o, k, LINE_MAX)) &&
    optional(v, 'note', (o, k) => text(o, k, LINE_MAX)) &&
    isText(v.status) &&
    APPLICATION_STATUSES.includes(v.status)
  );
}

export function isMatch(v: unknown): v is Match {
  return isObj(v) && isRunCard(v.card) && text(v, 'reason', LINE_MAX);
}

/** A map of card id → value, keeping the entries whose value passes (at most `max`). */
function mapOf<T>(v: unknown, test: (x: unknown) => x is T, max: number): Record<string, T> | null {
  if (v == null) return {};
  if (!isObj(v)) return null;
  const out: Record<string, T> = Object.create(null);
  let n = 0;
  for (const [k, x] of Object.entries(v)) {
    if (n === max) break;
    if (test(x)) {
      out[k] = x;
      n++;
    }
  }
  return out;
}

const isAppStatus = (v: unknown): v is ApplicationStatus => isText(v) && APPLICATION_STATUSES.includes(v);
const isPending = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 10_000;

// Each reader takes an answer body and gives the checked value, or null when its envelope is wrong.

export function readCharacters(v: unknown): { characters: Character[] } | null {
  const characters = isObj(v) ? listOf(v.characters, isCharacter, GROUP_LISTS_MAX.characters) : null;
  return characters ? { characters } : null;
}

export function readRealms(v: unknown): { configured: boolean; realms: Realm[] } | null {
  if (!isObj(v) || !isBool(v.configured)) return null;
  const realms = v.realms == null ? [] : listOf(v.realms, isRealm, GROUP_LISTS_MAX.realms);
  return realms ? { configured: v.configured, realms } : null;
}

export function readArmoryLookup(v: unknown): { character: ArmoryCharacter } | null {
  return isObj(v) && isArmoryCharacter(v.character) ? { character: v.character } : null;
}

export function readLookingList(v: unknown): LookingList | null {
  if (!isObj(v) || !isText(v.mySub)) return null;
  const mine = listOf(v.mine, isLookingCard, GROUP_LISTS_MAX.mine);
  const pool = listOf(v.pool, isLookingCard, GROUP_LISTS_MAX.pool);
  return mine && pool ? { mine, pool, mySub: v.mySub } : null;
}

export function readRunCardList(v: unknown): RunCardList | null {
  if (!isObj(v) || !isText(v.mySub)) return null;
  const runCards = listOf(v.runCards, isRunCard, GROUP_LISTS_MAX.runCards);
  const myApplications = mapOf(v.myApplications, isAppStatus, GROUP_LISTS_MAX.runCards);
  const pendingByCard = mapOf(v.pendingByCard, isPending, GROUP_LISTS_MAX.runCards);
  const inbox = v.inbox == null ? [] : listOf(v.inbox, isMatch, GROUP_LISTS_MAX.inbox);
  if (!runCards || !myApplications || !pendingByCard || !inbox) return null;
  return { runCards, mySub: v.mySub, myApplications, pendingByCard, inbox };
}

export function readApplications(v: unknown): { applications: Application[] } | null {
  const applications = isObj(v) ? listOf(v.applications, isApplication, GROUP_LISTS_MAX.applications) : null;
  return applications ? { applications } : null;
}

export function readInviteList(v: unknown): InviteList | null {
  if (!isObj(v) || !text(v, 'text', 10_000)) return null;
  const invites = listUpTo(v.invites, GROUP_LISTS_MAX.invites);
  return invites ? { text: v.text as string, invites } : null;
}

export function readCount(v: unknown): { count: number } | null {
  return isObj(v) && numIn(v, 'count', 0, COUNT_MAX, true) ? { count: v.count as number } : null;
}

/** The soonest expiry of the user's own cards, null for none; a loop, as a spread fails on a very long list. */
export function soonestExpiry(cards: ReadonlyArray<{ expiresAt: number }>): number | null {
  let soonest: number | null = null;
  for (const c of cards) if (soonest === null || c.expiresAt < soonest) soonest = c.expiresAt;
  return soonest;
}

/** A refusal's agreement with the defaults filled; none without `needsAgreement` and a run type. */
export function readAgreement(v: unknown): Agreement | undefined {
  if (!isObj(v) || v.needsAgreement !== true || !isText(v.runType) || v.runType === '' || v.runType.length > 64) return undefined;
  return {
    runType: v.runType,
    label: shownText(v.label, 64) ?? v.runType,
    agreementVersion: wholeIn(v.agreementVersion, 1, COUNT_MAX) ?? 1,
    agreement: isObj(v) && textList(v, 'agreement', GROUP_LISTS_MAX.agreement, LINE_MAX) ? (v.agreement as string[]) : [],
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
  if (isText(v.region) && v.region.length <= 16) out.region = v.region;
  if (isBool(v.configured)) out.configured = v.configured;
  return out;
}

export function isCandidate(v: unknown): v is Candidate {
  return (
    isObj(v) && text(v, 'name') && text(v, 'realm') && text(v, 'realmSlug') && text(v, 'class', 64) && isBool(v.alreadyImported)
  );
}

export function readAccount(v: unknown): Account | null {
  if (!isObj(v) || !isBool(v.linked)) return null;
  const out: Account = { linked: v.linked };
  if (isBool(v.needsRelink)) out.needsRelink = v.needsRelink;
  if (v.candidates != null) {
    const candidates = listOf(v.candidates, isCandidate, GROUP_LISTS_MAX.candidates);
    if (!candidates) return null;
    out.candidates = candidates;
  }
  if (numIn(v, 'slotsLeft', 0, GROUP_LISTS_MAX.candidates, true)) out.slotsLeft = v.slotsLeft as number;
  return out;
}

export function readImport(v: unknown): { imported: number } | null {
  return isObj(v) && numIn(v, 'imported', 0, GROUP_LISTS_MAX.candidates, true) ? { imported: v.imported as number } : null;
}

export function readLinkStart(v: unknown): { authorizeUrl: string } | null {
  // Only a web address is opened or navigated to; anything else (a script URL) is refused.
  return isObj(v) && isText(v.authorizeUrl) && v.authorizeUrl.length <= 8192 && /^https?:\/\//i.test(v.authorizeUrl) ? { authorizeUrl: v.authorizeUrl } : null;
}
