// How the Group Finder shows run types and roles: names, taglines, accent colours, expectations and icons.
import { runTypeLabel } from './vocabulary';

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
