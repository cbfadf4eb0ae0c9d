// The state of the page a share link opens: sign-in when the share asks for it, the download, the parse
// in a worker of the page's own, and the seek controller the replay and the thread share.
import { analyticValue, type RunReport, type RunResult } from '../analysis/report';
import { ReplayDockState } from '../views/replay/replay-dock.svelte';
import type { SharedRun } from '../online/share';
import type { ParseHandlers } from '../workers/ParseWorkerClient';
import type { ParsePayload, ParseSummary } from '../workers/messages';
import type { ReplayClient } from '../views/replay/player.svelte';

export type PageStatus = 'loading' | 'needs-auth' | 'error' | 'ready';

/** The page's parse worker: one parse, the replay model, and the end. */
export interface PageWorker extends ReplayClient {
  parse(payload: ParsePayload, handlers?: ParseHandlers): Promise<ParseSummary>;
  terminate(): void;
}

export interface PageSession {
  readonly configured: boolean;
  init(): Promise<void>;
  getAccessToken(): Promise<string | null>;
  login(identityProvider?: string, returnTo?: string): Promise<void>;
}

export interface PageDeps {
  session: PageSession;
  fetchSharedRun(code: string, token: string | null): Promise<{ ok: true; value: SharedRun } | { ok: false; error: string; needsAuth?: boolean }>;
  /** Unpacks the log within the bound of what the parse worker can hold; rejects beyond it. */
  gunzip(bytes: Uint8Array): Promise<Uint8Array[]>;
  createWorker(): PageWorker;
  /** The page's path and query, where a web sign-in comes back to. */
  here(): string;
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err)) || 'the shared run could not be opened';

/** The number of deaths in the run's death recap; 0 without one. */
export function deathCount(run: RunResult | null | undefined): number {
  const n: unknown = analyticValue(run, 'deaths.recap')?.deaths?.length;
  return typeof n === 'number' ? n : 0;
}

export class SharedReplayState {
  status = $state<PageStatus>('loading');
  error = $state('');
  anonymized = $state(false);
  discussion = $state(false);
  locked = $state(false);
  viewerIsOwner = $state(false);
  report = $state.raw<RunReport | null>(null);
  worker = $state.raw<PageWorker | null>(null);
  readonly dock = new ReplayDockState();

  readonly run: RunResult | null = $derived(this.report?.runs[0] ?? null);
  readonly deaths: number = $derived(deathCount(this.run));

  readonly #deps: PageDeps;
  #ended = false;

  constructor(deps: PageDeps) {
    this.#deps = deps;
  }

  /** "Sign in" is offered only where sign-in is configured. */
  get canSignIn(): boolean {
    return this.#deps.session.configured;
  }

  async load(code: string): Promise<void> {
    this.status = 'loading';
    const token = await this.#token();
    const shared = await this.#deps.fetchSharedRun(code, token);
    if (this.#ended) return;
    if (!shared.ok) {
      if (shared.needsAuth) this.status = 'needs-auth';
      else this.#fail(shared.error);
      return;
    }
    const s = shared.value;
    this.anonymized = s.anonymized;
    this.discussion = s.discussion;
    this.locked = s.locked;
    this.viewerIsOwner = s.viewerIsOwner;
    let file: File;
    try {
      file = new File((await this.#deps.gunzip(s.logGz)) as BlobPart[], 'shared-run.txt', { type: 'text/plain' });
    } catch (err) {
      this.#fail(`the shared log could not be unpacked: ${messageOf(err)}`);
      return;
    }
    if (this.#ended) return;
    try {
      const worker = this.#deps.createWorker();
      this.worker = worker;
      await worker.parse(file, {
        onReport: (report) => {
          if (this.#ended) return;
          this.report = report;
          this.status = 'ready';
        },
        onError: (message) => this.#fail(message),
      });
    } catch (err) {
      this.#fail(messageOf(err));
    }
  }

  /** The visitor's access token; a session that cannot start leaves the visitor signed out, not stuck. */
  async #token(): Promise<string | null> {
    const { session } = this.#deps;
    try {
      await session.init();
      return session.configured ? await session.getAccessToken() : null;
    } catch {
      return null;
    }
  }

  #fail(message: string): void {
    // Only the first failure of a load counts; a run on screen stays (the replay reports a later worker death).
    if (this.#ended || this.status !== 'loading') return;
    this.error = message;
    this.status = 'error';
    // A worker that failed its one parse holds nothing worth keeping.
    this.worker?.terminate();
    this.worker = null;
  }

  /** Signs in and comes back to this very share. */
  signIn(): Promise<void> {
    return this.#deps.session.login(undefined, this.#deps.here());
  }

  /** The page goes: its worker ends, and answers still on their way change nothing. */
  end(): void {
    this.#ended = true;
    this.worker?.terminate();
  }
}
