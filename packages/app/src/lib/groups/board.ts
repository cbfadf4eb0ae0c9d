// Pure rules of the run board and the page's forms: which cards show and in which order, the role and
// character an application goes with, the requirement fits, the create-run payload and the key sliders.
import { SPEC_TABLE, roleOfSpec } from '../specs/spec-table';
import type { NewRunCard } from './api';
import type { Character, LookingCard, NeededRoles, RunCard } from './records';
import { matchesLookingCard } from './rules';
import { DUNGEONS, ROLES, runTypeOrder } from './vocabulary';

export const KEY_MIN = 2;
export const KEY_MAX = 25;

/** The spec id of a character's class and spec name; none for an unknown pair. */
export function specIdOf(c: Pick<Character, 'class' | 'spec'>): number | undefined {
  for (const [id, info] of SPEC_TABLE) if (info.className === c.class && info.specName === c.spec) return id;
  return undefined;
}

/** The role of a character's spec, from the spec table by class and spec name; none for an unknown pair. */
export function characterRole(c: Pick<Character, 'class' | 'spec'>): 'tank' | 'healer' | 'dps' | undefined {
  const id = specIdOf(c);
  return id === undefined ? undefined : roleOfSpec(id);
}

export const isOwnCard = (card: Pick<RunCard, 'ownerSub'>, mySub: string): boolean => card.ownerSub === mySub;
export const isMemberCard = (card: Pick<RunCard, 'roster'>, mySub: string): boolean => card.roster.some((m) => m.sub === mySub);

/** The user's group: the first open or locked card the user owns or is on. */
export function userGroup(cards: readonly RunCard[], mySub: string): RunCard | null {
  return cards.find((c) => (c.status === 'open' || c.status === 'locked') && (isOwnCard(c, mySub) || isMemberCard(c, mySub))) ?? null;
}

/** The cards the board lists, own cards first, then by run-type order and key level. */
export function boardCards(cards: readonly RunCard[], mine: readonly LookingCard[], mySub: string): RunCard[] {
  const listed = mine.length === 0 ? [...cards] : cards.filter((c) => isOwnCard(c, mySub) || mine.some((l) => matchesLookingCard(l, c)));
  const key = (c: RunCard) => (typeof c.keyLevel === 'number' ? c.keyLevel : 0);
  // Array sort is stable, so equal cards keep the service's order.
  return listed.sort(
    (a, b) =>
      Number(isOwnCard(b, mySub)) - Number(isOwnCard(a, mySub)) || runTypeOrder(a.runType) - runTypeOrder(b.runType) || key(a) - key(b),
  );
}

/** Roles with a seat above 0, in role order. */
export function neededRoles(needed: Partial<NeededRoles>): string[] {
  return ROLES.filter((r) => (needed[r] ?? 0) > 0);
}

export function roleToApplyWith(card: Pick<RunCard, 'neededRoles'>, character: Pick<Character, 'class' | 'spec'>): string {
  const needed = neededRoles(card.neededRoles);
  const own = characterRole(character);
  if (own && needed.includes(own)) return own;
  return needed.find((r) => r !== 'coach') ?? needed[0] ?? 'dps';
}

export function ilvlFits(card: Pick<RunCard, 'minIlvl'>, character: Pick<Character, 'ilvl'>): boolean {
  if (card.minIlvl === undefined || card.minIlvl <= 0) return true;
  return (character.ilvl ?? 0) >= card.minIlvl;
}

export function cleanRunsFit(card: Pick<RunCard, 'minCleanRuns'>, cleanRunCount: number): boolean {
  return card.minCleanRuns === undefined || card.minCleanRuns <= 0 || cleanRunCount >= card.minCleanRuns;
}

/** The character an application to the card goes with by default; null without characters. */
export function defaultCharacter(card: RunCard, characters: readonly Character[], mine: readonly LookingCard[]): string | null {
  if (characters.length === 0) return null;
  const fromCard = mine.find((l) => matchesLookingCard(l, card))?.characterId;
  const first = characters[0]!.id;
  const id = fromCard !== undefined && characters.some((c) => c.id === fromCard) ? fromCard : first;
  const chosen = characters.find((c) => c.id === id)!;
  if (ilvlFits(card, chosen)) return id;
  return characters.find((c) => ilvlFits(card, c))?.id ?? id;
}

export interface HostForm {
  runType: string;
  dungeon: string | null;
  keyText: string;
  coachSeat: boolean;
  ilvlOn: boolean;
  ilvlText: string;
  cleanOn: boolean;
  cleanText: string;
}

/** The create-run request; a requirement switched on but empty or 0 is left out. */
export function createRunPayload(form: HostForm, character: Pick<Character, 'id' | 'class' | 'spec'>): NewRunCard | null {
  const keyLevel = Number(form.keyText.trim());
  if (!form.dungeon || form.keyText.trim() === '' || !Number.isFinite(keyLevel)) return null;
  const neededRoles: NeededRoles = { tank: 1, healer: 1, dps: 3 };
  if (form.coachSeat) neededRoles.coach = 1;
  const out: NewRunCard = { runType: form.runType, dungeon: form.dungeon, keyLevel, neededRoles, characterId: character.id };
  const requirement = (on: boolean, text: string) => {
    const n = Number(text.trim());
    return on && text.trim() !== '' && Number.isFinite(n) && n !== 0 ? n : undefined;
  };
  const minIlvl = requirement(form.ilvlOn, form.ilvlText);
  if (minIlvl !== undefined) out.minIlvl = minIlvl;
  const minCleanRuns = requirement(form.cleanOn, form.cleanText);
  if (minCleanRuns !== undefined) out.minCleanRuns = minCleanRuns;
  const role = characterRole(character);
  if (role) out.ownerRole = role;
  return out;
}

/** The dungeons of a Looking Card: left out when all are chosen. */
export function lookingDungeons(chosen: ReadonlySet<string>): string[] | undefined {
  return DUNGEONS.every((d) => chosen.has(d)) ? undefined : DUNGEONS.filter((d) => chosen.has(d));
}

/** Moving one key slider past the other pulls the moved one back to the other's value. */
export function moveKeyMin(value: number, max: number): number {
  return Math.min(Math.max(KEY_MIN, value), max);
}

export function moveKeyMax(value: number, min: number): number {
  return Math.max(Math.min(KEY_MAX, value), min);
}
