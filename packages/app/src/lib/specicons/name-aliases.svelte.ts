// The "Anonymize names" display mode: every view shows player names through `name`.
import { roleAliases, type AliasPlayer } from './aliases';

export class NameAliases {
  enabled = $state(false);
  aliasByName = $state.raw<ReadonlyMap<string, string>>(new Map());

  setRoster(roster: readonly AliasPlayer[]): void {
    this.aliasByName = roleAliases(roster).byName;
  }

  toggle(): void {
    this.enabled = !this.enabled;
  }

  name(player: string | null | undefined): string {
    if (player == null) return '';
    return (this.enabled && this.aliasByName.get(player)) || player;
  }
}

export const nameAliases = new NameAliases();
