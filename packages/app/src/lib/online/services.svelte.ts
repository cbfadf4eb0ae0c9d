// The online services of one page, built once by the composition root: the sign-in session, the
// clients on the shared conventions, the run-statistics wiring and the bug-report dialog's open flag.
import { AuthSession, auth as pageAuth } from './auth.svelte';
import { RunStatsWiring } from './app-wiring.svelte';
import { BugReportClient } from './bug-report';
import type { BackendOptions } from './conventions';
import { RunStatsClient } from './run-stats';
import { ShareClient, type ShareHistory, type ShareMeta, type ShareOptions } from './share';
import { VerifiedCreditClient } from './verified-credit';

export interface OnlineOptions {
  appVersion: string;
  auth?: AuthSession;
  /** The local run history, for sharing and backup; null outside the desktop shell. */
  history?: ShareHistory | null;
  apiBase?: string;
  publicSiteBase?: string;
  fetch?: BackendOptions['fetch'];
}

export class OnlineServices {
  readonly auth: AuthSession;
  readonly runStats: RunStatsClient;
  readonly stats: RunStatsWiring;
  readonly bugReports: BugReportClient;
  readonly credit: VerifiedCreditClient;
  readonly share: ShareClient;
  bugReportOpen = $state(false);
  /** The History tab's share panel client: offered when sharing is configured and the user is signed in. */
  readonly historyShare: {
    readonly offered: boolean;
    shareRun(hash: string, meta: ShareMeta, options?: ShareOptions): Promise<{ ok: true; url: string } | { ok: false; error: string }>;
  };

  constructor(o: OnlineOptions) {
    this.auth = o.auth ?? pageAuth;
    const backend: BackendOptions = { session: this.auth, apiBase: o.apiBase, fetch: o.fetch };
    this.runStats = new RunStatsClient(backend);
    this.stats = new RunStatsWiring(this.runStats, o.appVersion);
    this.bugReports = new BugReportClient(backend);
    this.credit = new VerifiedCreditClient(backend);
    this.share = new ShareClient({ ...backend, history: o.history ?? null, publicSiteBase: o.publicSiteBase });
    const { share, auth } = this;
    this.historyShare = {
      get offered() {
        return share.configured && auth.status === 'signed-in';
      },
      async shareRun(hash, meta, options) {
        const r = await share.shareRun(hash, meta, options);
        return r.ok ? { ok: true, url: r.value.url } : { ok: false, error: r.error };
      },
    };
  }

  /** The history save's verified-credit slot: ready when configured and signed in. */
  verifiedCreditSlot() {
    return {
      ready: () => this.credit.configured && this.auth.status === 'signed-in',
      upload: (hash: string, gzLog: Uint8Array) => this.credit.uploadVerifiedRun(hash, gzLog),
    };
  }
}
