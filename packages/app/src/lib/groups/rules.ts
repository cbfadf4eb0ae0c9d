// Pure rules the Group Finder pages apply to the service's records.
import type { Character, LookingCard } from './records';

export interface CardRange {
  runType: string;
  keyMin?: number;
  keyMax?: number;
  dungeons?: readonly string[];
}

export interface Wanted {
  runType: string;
  keyLevel?: number;
  dungeon?: string;
}

export function matchesLookingCard(card: CardRange, wanted: Wanted): boolean {
  if (card.runType !== wanted.runType) return false;
  const level = wanted.keyLevel;
  if (level !== undefined) {
    if (card.keyMin !== undefined && level < card.keyMin) return false;
    if (card.keyMax !== undefined && level > card.keyMax) return false;
  }
  const dungeons = card.dungeons;
  if (wanted.dungeon !== undefined && Array.isArray(dungeons) && dungeons.length > 0 && !dungeons.includes(wanted.dungeon)) {
    return false;
  }
  return true;
}

export interface PoolCounts {
  tank: number;
  healer: number;
  dps: number;
  coach: number;
  characters: number;
  players: number;
}

type PoolCard = CardRange & Pick<LookingCard, 'sub' | 'characterId' | 'roles'>;

export function poolCounts(pool: readonly PoolCard[], wanted: Wanted, ownSub?: string): PoolCounts {
  const byRole = { tank: new Set<string>(), healer: new Set<string>(), dps: new Set<string>(), coach: new Set<string>() };
  const characters = new Set<string>();
  const players = new Set<string>();
  for (const card of pool) {
    if (ownSub !== undefined && card.sub === ownSub) continue;
    if (!matchesLookingCard(card, wanted)) continue;
    characters.add(card.characterId);
    players.add(card.sub);
    for (const role of card.roles) {
      if (Object.hasOwn(byRole, role)) byRole[role as keyof typeof byRole].add(card.characterId);
    }
  }
  return {
    tank: byRole.tank.size,
    healer: byRole.healer.size,
    dps: byRole.dps.size,
    coach: byRole.coach.size,
    characters: characters.size,
    players: players.size,
  };
}

export function syncAgeText(character: Pick<Character, 'lastSyncedAt' | 'verified'>, now: number): string {
  if (character.lastSyncedAt === undefined) return character.verified ? 'synced' : 'manual';
  const m = Math.round((now - character.lastSyncedAt) / 60_000);
  if (m < 1) return 'just synced';
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}

export function minutesLeft(card: Pick<LookingCard, 'expiresAt'>, now: number): number {
  return Math.max(0, Math.round((card.expiresAt - now) / 60_000));
}
