// How the Group Finder shows run types and roles: names, taglines, accent colours, expectations and icons.
import type { LookingCard } from './records';
import { DUNGEONS, runTypeLabel } from './vocabulary';

export type IconName = 'vault' | 'timer' | 'flag' | 'cpu' | 'tank' | 'healer' | 'dps' | 'coach' | 'crown';

export interface RunTypeLook {
  name: string;
  tagline: string;
  color: string;
  icon: IconName;
  expectations: readonly string[];
}

export const RUN_TYPE_LOOKS: Readonly<Record<string, RunTypeLook>> = {
  'growth-vault': {
    name: 'Growth Vault',
    tagline: 'Weekly vault & great rewards',
    color: '#8fd6a6',
    icon: 'vault',
    expectations: ['Relaxed pace — completion over the timer', 'Everyone is here for vault / gear progress', 'Be patient with lower-geared players', 'Friendly comms, no pressure'],
  },
  'timed-completion': {
    name: 'Timed Completion',
    tagline: 'Beat the timer, get it done',
    color: '#7dafff',
    icon: 'timer',
    expectations: ['Goal is to beat the dungeon timer', 'Know your route and interrupt assignments', 'Bring food, pots, and a healthstone', 'Keep the pace — minimal AFKs'],
  },
  'progression-push': {
    name: 'Progression Push',
    tagline: 'Push keys & chase rating',
    color: '#ff8f6b',
    icon: 'flag',
    expectations: ['Pushing high keys and rating', 'Tight execution — mechanics matter', 'Full consumables and gear expected', 'Voice comms recommended'],
  },
  'route-lab': {
    name: 'Tech Lab',
    tagline: 'Test routes & optimize runs',
    color: '#d6a6ff',
    icon: 'cpu',
    expectations: ['Experimental routes and pull testing', 'Expect wipes while we figure it out', 'Share feedback on what worked', 'Patience for trying new strats'],
  },
};

/** An unknown run type shows as its id, in the theme's muted colour, without an icon. */
export function runTypeLook(runType: string): { name: string; color: string; icon: IconName | null } {
  const look = RUN_TYPE_LOOKS[runType];
  return look ? look : { name: runTypeLabel(runType), color: 'var(--muted)', icon: null };
}

/** "DPS" for dps, otherwise the role with a capital first letter. */
export const roleLabel = (role: string): string => (role === 'dps' ? 'DPS' : role.charAt(0).toUpperCase() + role.slice(1));

export const isRoleIcon = (role: string): role is 'tank' | 'healer' | 'dps' | 'coach' =>
  role === 'tank' || role === 'healer' || role === 'dps' || role === 'coach';

export const POOL_TIPS: Readonly<Record<string, string>> = {
  tank: 'Tanks looking',
  healer: 'Healers looking',
  dps: 'DPS looking',
  coach: 'Coaches looking',
};

/** A run type's tagline and what its pool expects; nothing for an unknown type. */
export function runTypeDetails(runType: string): { tagline: string; expectations: readonly string[] } {
  const look = RUN_TYPE_LOOKS[runType];
  return look ? look : { tagline: '', expectations: [] };
}

export { specIdOf } from './board';

/** A Looking Card's dungeons as a short text and its tooltip. */
export function dungeonText(card: Pick<LookingCard, 'dungeons'>): { text: string; title: string } {
  const list = card.dungeons ?? [];
  if (list.length === 0 || DUNGEONS.every((d) => list.includes(d))) return { text: 'all dungeons', title: 'Open to any dungeon' };
  return { text: list.length === 1 ? list[0]! : `${list.length} dungeons`, title: list.join(', ') };
}

export function keyRangeText(card: Pick<LookingCard, 'keyMin' | 'keyMax'>): string {
  return `+${card.keyMin ?? '?'} – +${card.keyMax ?? '?'}`;
}

/** A character's pool state: the types it has a Looking Card for. */
export function poolStateText(types: readonly string[]): string {
  if (types.length === 0) return 'Not looking';
  return types.length === 1 ? runTypeLook(types[0]!).name : `${types.length} pools`;
}
