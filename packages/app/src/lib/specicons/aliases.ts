// Role aliases for player names ("Tank", "Healer", "DPS 1" …), for the anonymized display and shared logs.
import type { Role } from '../specs';

export interface AliasPlayer {
  guid: string;
  name: string;
  role?: Role | string;
}

const LABELS: Record<string, string> = { tank: 'Tank', healer: 'Healer', dps: 'DPS' };
const labelOf = (group: string) => LABELS[group] ?? 'Player';

export interface AliasMaps {
  byName: Map<string, string>;
  byGuid: Map<string, string>;
}

export function roleAliases(roster: readonly AliasPlayer[]): AliasMaps {
  const groups = new Map<string, AliasPlayer[]>();
  for (const p of roster ?? []) {
    if (!p || typeof p.name !== 'string') continue;
    const group = p.role === 'tank' || p.role === 'healer' || p.role === 'dps' ? p.role : 'other';
    let list = groups.get(group);
    if (!list) groups.set(group, (list = []));
    list.push(p);
  }
  const byName = new Map<string, string>();
  const byGuid = new Map<string, string>();
  for (const [group, players] of groups) {
    players.sort((a, b) => a.name.localeCompare(b.name));
    const numbered = players.length > 1 || group === 'dps' || group === 'other';
    players.forEach((p, i) => {
      const alias = numbered ? `${labelOf(group)} ${i + 1}` : labelOf(group);
      byName.set(p.name, alias);
      if (typeof p.guid === 'string') byGuid.set(p.guid, alias);
    });
  }
  return { byName, byGuid };
}
