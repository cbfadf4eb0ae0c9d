// Filtering, grouping and order of the mechanics library.
import type { EnrichedCard } from './types';

export type LibraryKind = 'all' | 'avoidable' | 'interruptible' | 'debuff';
export type LibraryGrouping = 'caster' | 'dungeon' | 'name';

export interface RaidInstance {
  instance: string;
  encounters: string[];
}

export interface LibraryLists {
  dungeons: string[];
  raids: RaidInstance[];
}

export interface LibraryFilter {
  scope: string;
  kind: LibraryKind;
  search: string;
}

export interface CardGroup {
  key: string;
  cards: EnrichedCard[];
}

const collator = new Intl.Collator();
const byCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export const isRaidCard = (card: EnrichedCard) => card.kind === 'encounter';

export function libraryLists(cards: readonly EnrichedCard[]): LibraryLists {
  const dungeons = new Set<string>();
  const raids = new Map<string, Set<string>>();
  for (const card of cards) {
    if (!isRaidCard(card)) {
      if (card.dungeon) dungeons.add(card.dungeon);
    } else if (card.instance) {
      const encounters = raids.get(card.instance) ?? new Set<string>();
      raids.set(card.instance, encounters);
      if (card.dungeon) encounters.add(card.dungeon);
    }
  }
  return {
    dungeons: [...dungeons].sort(byCode),
    raids: [...raids.entries()]
      .map(([instance, encounters]) => ({ instance, encounters: [...encounters].sort(byCode) }))
      .sort((a, b) => collator.compare(a.instance, b.instance)),
  };
}

/** The scope filter a `scope` property starts with (and returns to whenever it changes). */
export function initialScopeFilter(scope: string | null | undefined): string {
  return scope === 'dungeon' ? 'all-dungeons' : scope === 'raid' ? 'all-raids' : 'all';
}

export const isRaidScope = (filter: string) => filter === 'all-raids' || filter.startsWith('r:') || filter.startsWith('e:');

function inScope(card: EnrichedCard, filter: string): boolean {
  if (filter === 'all') return true;
  if (filter === 'all-dungeons') return !isRaidCard(card);
  if (filter === 'all-raids') return isRaidCard(card);
  if (filter.startsWith('d:')) return !isRaidCard(card) && card.dungeon === filter.slice(2);
  if (filter.startsWith('r:')) return isRaidCard(card) && card.instance === filter.slice(2);
  if (filter.startsWith('e:')) {
    const rest = filter.slice(2);
    const cut = rest.indexOf('::');
    const instance = cut < 0 ? rest : rest.slice(0, cut);
    const encounter = cut < 0 ? '' : rest.slice(cut + 2);
    return isRaidCard(card) && card.instance === instance && card.dungeon === encounter;
  }
  return true; // an unknown filter value narrows nothing
}

function ofKind(card: EnrichedCard, kind: LibraryKind): boolean {
  if (kind === 'avoidable') return card.avoidable === true;
  if (kind === 'interruptible') return !!card.interruptPriority;
  if (kind === 'debuff') return !!card.danger;
  return true;
}

function haystack(card: EnrichedCard): string {
  return [card.name, card.caster, card.dungeon, card.instance, card.summary, ...(card.tags ?? []), ...(card.removableCategories ?? [])]
    .filter((part) => part)
    .join(' ')
    .toLowerCase();
}

export function filterCards(cards: readonly EnrichedCard[], filter: LibraryFilter): EnrichedCard[] {
  const needle = filter.search.trim().toLowerCase();
  return cards.filter((card) => inScope(card, filter.scope) && ofKind(card, filter.kind) && (!needle || haystack(card).includes(needle)));
}

function placeOf(card: EnrichedCard): string {
  if (isRaidCard(card) && card.instance) return `${card.instance} / ${card.dungeon || 'Encounter'}`;
  return card.dungeon || 'Other';
}

function casterLabel(card: EnrichedCard): string {
  const caster = card.caster?.trim();
  if (caster) return card.boss ? `Boss / ${caster}` : caster;
  return card.boss ? 'Boss mechanics' : 'Unknown caster';
}

function letterOf(card: EnrichedCard): string {
  const first = (card.name ?? '').trim().charAt(0).toUpperCase();
  return first >= 'A' && first <= 'Z' ? first : '#';
}

export function groupKey(card: EnrichedCard, grouping: LibraryGrouping, scope: string): string {
  if (grouping === 'dungeon') return placeOf(card);
  if (grouping === 'name') return letterOf(card);
  const single = scope.startsWith('d:') || scope.startsWith('e:');
  return single ? casterLabel(card) : `${placeOf(card)} / ${casterLabel(card)}`;
}

export function rankOf(card: EnrichedCard): number {
  if (card.danger === 'dangerous') return 0;
  if (card.interruptPriority === 'dangerous') return 1;
  if (card.avoidable) return 2;
  if (card.interruptPriority) return 3;
  return 4;
}

const displayName = (card: EnrichedCard) => card.name || (Number.isFinite(card.spellId) ? String(card.spellId) : '') || 'Mechanic';

function compareWithin(grouping: LibraryGrouping): (a: EnrichedCard, b: EnrichedCard) => number {
  const byName = (a: EnrichedCard, b: EnrichedCard) => collator.compare(displayName(a), displayName(b));
  const byRank = (a: EnrichedCard, b: EnrichedCard) => rankOf(a) - rankOf(b) || byName(a, b);
  if (grouping === 'name') return byName;
  if (grouping === 'caster') return byRank;
  return (a, b) => Number(!!b.boss) - Number(!!a.boss) || collator.compare(a.caster ?? '', b.caster ?? '') || byRank(a, b);
}

export function groupCards(cards: readonly EnrichedCard[], grouping: LibraryGrouping, scope: string): CardGroup[] {
  const groups = new Map<string, EnrichedCard[]>();
  for (const card of cards) {
    const key = groupKey(card, grouping, scope);
    const list = groups.get(key);
    if (list) list.push(card);
    else groups.set(key, [card]);
  }
  const order = compareWithin(grouping);
  return [...groups.entries()]
    .sort(([a], [b]) => collator.compare(a, b))
    .map(([key, list]) => ({ key, cards: list.sort(order) }));
}

export const cardCountLabel = (n: number) => `${n} ${n === 1 ? 'card' : 'cards'}`;

/** The groups as far as their first `limit` tiles reach: later groups left out, the last one cut short. */
export function firstTiles(groups: readonly CardGroup[], limit: number): CardGroup[] {
  const out: CardGroup[] = [];
  let left = Math.max(0, limit);
  for (const group of groups) {
    if (left <= 0) break;
    out.push(group.cards.length <= left ? group : { key: group.key, cards: group.cards.slice(0, left) });
    left -= group.cards.length;
  }
  return out;
}
