// The recent raid pulls carved from the live log, newest first.

export const PULL_FEED_MAX = 60;

export interface RaidPull {
  hash: string;
  encounterId: number;
  bossName: string;
  difficultyName: string | null;
  success: boolean;
  durationMs: number | null;
  at: number;
  seen: boolean;
}

export type NewRaidPull = Omit<RaidPull, 'at' | 'seen'>;

export interface PullGroup {
  encounterId: number;
  bossName: string;
  difficultyName: string | null;
  /** Newest first. */
  pulls: RaidPull[];
  kills: number;
  wipes: number;
}

export class RaidPullFeed {
  // Replaced whole on every change.
  pulls = $state.raw<readonly RaidPull[]>([]);
  readonly #now: () => number;

  constructor(now: () => number = Date.now) {
    this.#now = now;
  }

  get unseenCount(): number {
    return this.pulls.reduce((n, p) => n + (p.seen ? 0 : 1), 0);
  }

  /** Groups by encounter in the order each was first pulled; pulls inside a group newest first. */
  get grouped(): PullGroup[] {
    const groups = new Map<number, PullGroup>();
    for (let i = this.pulls.length - 1; i >= 0; i--) {
      const p = this.pulls[i];
      let g = groups.get(p.encounterId);
      if (!g) {
        g = { encounterId: p.encounterId, bossName: p.bossName, difficultyName: p.difficultyName, pulls: [], kills: 0, wipes: 0 };
        groups.set(p.encounterId, g);
      }
      g.pulls.unshift(p);
      if (p.success) g.kills++;
      else g.wipes++;
    }
    return [...groups.values()];
  }

  addPull(pull: NewRaidPull, options: { seen?: boolean } = {}): void {
    const fresh: RaidPull = { ...pull, at: this.#now(), seen: options.seen === true };
    this.pulls = [fresh, ...this.pulls.filter((p) => p.hash !== pull.hash)].slice(0, PULL_FEED_MAX);
  }

  dismiss(hash: string): void {
    this.pulls = this.pulls.filter((p) => p.hash !== hash);
  }

  markSeen(): void {
    if (this.pulls.every((p) => p.seen)) return;
    this.pulls = this.pulls.map((p) => (p.seen ? p : { ...p, seen: true }));
  }
}

export const raidPullFeed = new RaidPullFeed();
