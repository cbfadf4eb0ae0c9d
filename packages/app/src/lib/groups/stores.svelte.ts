// The page-wide Group Finder stores: what the user has going on, and the live channel's state.
// Setters write only on a change, so readers do not wake for nothing.

export class GroupActivity {
  activeCards = $state(0);
  ownsOpenRun = $state(false);
  inGroups = $state(0);
  soonestCardExpiry = $state<number | null>(null);

  get active(): boolean {
    return this.activeCards > 0 || this.ownsOpenRun || this.inGroups > 0;
  }

  get looking(): boolean {
    return this.activeCards > 0 || this.ownsOpenRun;
  }

  setActiveCards(n: number): void {
    if (this.activeCards !== n) this.activeCards = n;
  }

  setOwnsOpenRun(v: boolean): void {
    if (this.ownsOpenRun !== v) this.ownsOpenRun = v;
  }

  setInGroups(n: number): void {
    if (this.inGroups !== n) this.inGroups = n;
  }

  setSoonestCardExpiry(at: number | null): void {
    if (this.soonestCardExpiry !== at) this.soonestCardExpiry = at;
  }

  /** For tests: back to the start. */
  reset(): void {
    this.activeCards = 0;
    this.ownsOpenRun = false;
    this.inGroups = 0;
    this.soonestCardExpiry = null;
  }
}

export class LiveStatus {
  connected = $state(false);
  /** A change means the board may have changed and should be loaded again. */
  boardRev = $state(0);

  setConnected(v: boolean): void {
    if (this.connected !== v) this.connected = v;
  }

  bumpBoard(): void {
    this.boardRev += 1;
  }

  /** For tests: back to the start. */
  reset(): void {
    this.connected = false;
    this.boardRev = 0;
  }
}

export const groupActivity = new GroupActivity();
export const liveStatus = new LiveStatus();
