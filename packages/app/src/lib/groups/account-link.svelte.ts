// The one link-and-import flow of the whole program: link the game account, then import its characters.
import type { AccountClient } from './account-client';
import type { Account, Candidate } from './records';

export type LinkPhase = 'idle' | 'starting' | 'loading' | 'choosing' | 'importing';
export type ReturnMarker = 'linked' | 'error';
export type Changed = () => Promise<void> | void;

export interface LinkClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const LINK_POLL_MS = 2_000;
export const LINK_WAIT_MS = 180_000;

export const LINK_TEXTS = {
  returnFailed: 'Battle.net link failed or was cancelled. Please try again.',
  timedOut: 'Timed out waiting for Battle.net — finish the sign-in in your browser and try again.',
  notLinked: 'Account not linked.',
  relink: 'Your Battle.net session expired — please link again.',
  noCandidates: 'No max-level characters found on your Battle.net account.',
} as const;

export function syncedNotice(n: number): string {
  return n === 1 ? `Synced ${n} character from Battle.net.` : `Synced ${n} characters from Battle.net.`;
}

export class AccountLinkFlow {
  phase = $state<LinkPhase>('idle');
  error = $state<string | null>(null);
  notice = $state<string | null>(null);
  roster = $state.raw<Account | null>(null);
  #marker: ReturnMarker | null = null;
  readonly #client: () => AccountClient;
  readonly #clock: LinkClock;

  /** The client is asked for at each use, so a session or backend change takes effect at once. */
  constructor(client: () => AccountClient, clock: LinkClock) {
    this.#client = client;
    this.#clock = clock;
  }

  get busy(): boolean {
    return this.phase === 'starting' || this.phase === 'loading' || this.phase === 'importing';
  }

  markReturn(marker: ReturnMarker): void {
    this.#marker = marker;
  }

  async consumeReturnIfAny(changed: Changed): Promise<void> {
    const marker = this.#marker;
    this.#marker = null;
    if (marker === 'error') this.error = LINK_TEXTS.returnFailed;
    else if (marker === 'linked') await this.#loadAccount(changed);
  }

  async start(region: string, changed: Changed): Promise<void> {
    this.error = null;
    this.notice = null;
    this.phase = 'starting';
    const r = await this.#client().startLink(region);
    if (!r.ok) {
      this.error = r.error;
      this.phase = 'idle';
      return;
    }
    if (r.value !== 'poll') return;
    if (!(await this.#waitForLink())) {
      this.error = LINK_TEXTS.timedOut;
      this.phase = 'idle';
      return;
    }
    await this.#loadAccount(changed);
  }

  importSelected(candidates: readonly Candidate[], changed: Changed): Promise<void> {
    return this.#import(candidates, changed);
  }

  async resync(changed: Changed): Promise<void> {
    this.error = null;
    this.notice = null;
    await this.#loadAccount(changed);
  }

  cancel(): void {
    this.phase = 'idle';
    this.roster = null;
    this.error = null;
  }

  dismiss(): void {
    this.error = null;
    this.notice = null;
  }

  async #waitForLink(): Promise<boolean> {
    this.phase = 'loading';
    const deadline = this.#clock.now() + LINK_WAIT_MS;
    while (this.#clock.now() < deadline) {
      await this.#clock.sleep(LINK_POLL_MS);
      const s = await this.#client().status();
      if (s.ok && s.value?.linked === true) return true;
    }
    return false;
  }

  async #loadAccount(changed: Changed): Promise<void> {
    this.phase = 'loading';
    const r = await this.#client().account();
    if (!r.ok) {
      this.error = r.error;
      this.phase = 'idle';
      return;
    }
    const account = r.value!;
    if (!account.linked || account.needsRelink) {
      this.error = account.linked ? LINK_TEXTS.relink : LINK_TEXTS.notLinked;
      this.phase = 'idle';
      return;
    }
    this.roster = account;
    const candidates = account.candidates ?? [];
    if (candidates.length === 0) {
      this.notice = LINK_TEXTS.noCandidates;
      this.phase = 'idle';
      this.roster = null;
      await changed();
      return;
    }
    const fresh = candidates.filter((c) => !c.alreadyImported);
    const slots = account.slotsLeft ?? 0;
    if (fresh.length <= slots) {
      await this.#import(candidates, changed);
      return;
    }
    const imported = candidates.filter((c) => c.alreadyImported);
    if (imported.length > 0) {
      // Re-syncing the ones already imported; the user then picks among the new ones.
      await this.#client().import(imported);
      await changed();
    }
    this.phase = 'choosing';
  }

  async #import(candidates: readonly Candidate[], changed: Changed): Promise<void> {
    this.phase = 'importing';
    const r = await this.#client().import(candidates);
    if (!r.ok) {
      this.error = r.error;
      this.phase = 'choosing';
      return;
    }
    this.notice = syncedNotice(r.value!.imported);
    this.roster = null;
    this.phase = 'idle';
    await changed();
  }
}
