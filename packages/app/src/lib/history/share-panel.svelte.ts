// The share panel under a history row: confirm, sharing, done (with the link) or error, one entry at a time.
import type { HistoryListEntry, HistoryMeta } from './types';

export interface ShareOptions {
  anonymize: true;
  discussion: true;
}

export type ShareResult = { ok: true; url: string } | { ok: false; error: string };

/** What the history list needs of the sharing client; it never throws. */
export interface ShareClient {
  /** Sharing is configured and the user is signed in. */
  readonly offered: boolean;
  shareRun(hash: string, meta: HistoryMeta & { startedAtMs: number }, options?: ShareOptions): Promise<ShareResult>;
}

export type SharePhase =
  | { kind: 'confirm' }
  | { kind: 'sharing' }
  | { kind: 'done'; url: string; copied: boolean | null }
  | { kind: 'error'; message: string };

export class SharePanel {
  hash = $state<string | null>(null);
  phase = $state.raw<SharePhase>({ kind: 'confirm' });
  anonymize = $state(false);
  readonly #client: ShareClient;
  readonly #copy: (text: string) => Promise<void>;

  constructor(client: ShareClient, copy: (text: string) => Promise<void>) {
    this.#client = client;
    this.#copy = copy;
  }

  /** Opens the confirm step for an entry, replacing any other panel, with the box unticked. */
  open(hash: string): void {
    this.hash = hash;
    this.phase = { kind: 'confirm' };
    this.anonymize = false;
  }

  close(): void {
    this.hash = null;
  }

  async create(entry: HistoryListEntry): Promise<void> {
    if (this.hash !== entry.hash || this.phase.kind !== 'confirm') return;
    const hash = entry.hash;
    const withBox = entry.hasReport && this.anonymize;
    this.phase = { kind: 'sharing' };
    const meta = { ...entry.meta, startedAtMs: entry.startedAtMs };
    let result: ShareResult;
    try {
      result = withBox
        ? await this.#client.shareRun(hash, meta, { anonymize: true, discussion: true })
        : await this.#client.shareRun(hash, meta);
    } catch (err) {
      result = { ok: false, error: err instanceof Error ? err.message : String(err) };
    }
    // The panel moved to another entry or closed meanwhile.
    if (this.hash !== hash) return;
    if (!result.ok) {
      this.phase = { kind: 'error', message: result.error };
      return;
    }
    const url = result.url;
    this.phase = { kind: 'done', url, copied: null };
    let copied: boolean;
    try {
      await this.#copy(url);
      copied = true;
    } catch {
      copied = false;
    }
    if (this.hash === hash && this.phase.kind === 'done' && this.phase.url === url) this.phase = { kind: 'done', url, copied };
  }
}

/** Sharing before its client exists: never offered. */
export const NO_SHARING: ShareClient = {
  offered: false,
  shareRun: async () => ({ ok: false, error: 'Sharing is not available.' }),
};
