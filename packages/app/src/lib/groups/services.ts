// The Group Finder's services, made once for the whole program by the composition root.
import type { RunResult } from '../analysis/report';
import { isDesktop, openExternal } from '../native/bridge';
import { Backend, FeatureSwitches } from '../online/conventions';
import { AccountClient, type LinkHost } from './account-client';
import { AccountLinkFlow, type LinkClock } from './account-link.svelte';
import { GroupFinderApi, groupFinderReady } from './api';
import { CleanRunPoster } from './clean-runs';
import { confirmInPage } from './confirm-dialog';

export interface GroupsServices {
  api: GroupFinderApi;
  account: AccountClient;
  /** The one link-and-import flow of the program. */
  flow: AccountLinkFlow;
  poster: CleanRunPoster;
  /** `groupFinderReady`: an API base and a configured sign-in. */
  ready(): boolean;
  /** In-page confirmation (the shell's own `confirm` rejects). */
  confirm(question: string): Promise<boolean>;
}

export interface GroupsDeps {
  backend: Backend;
  host: LinkHost;
  clock: LinkClock;
  runHash(result: RunResult): string;
  /** Posting is allowed: the switch is on and the session is signed in (read reactively). */
  postingAllowed(): boolean;
  confirm(question: string): Promise<boolean>;
}

export function createGroups(d: GroupsDeps): GroupsServices {
  const api = new GroupFinderApi(d.backend);
  const account = new AccountClient(d.backend, d.host);
  const ready = () => groupFinderReady(d.backend);
  return {
    api,
    account,
    flow: new AccountLinkFlow(() => account, d.clock),
    poster: new CleanRunPoster({
      runHash: d.runHash,
      ready: () => d.postingAllowed() && ready(),
      post: (record) => api.postCleanRun(record),
    }),
    ready,
    confirm: d.confirm,
  };
}

/** The program's own Group Finder services: the online services' session, the page's links and dialogs. */
export function defaultGroups(session: Backend['session'], runHash: (result: RunResult) => string, signedIn: () => boolean): GroupsServices {
  return createGroups({
    backend: new Backend({ session }),
    host: {
      desktop: isDesktop(),
      origin: () => (typeof location === 'undefined' ? '' : location.origin),
      openExternal,
      navigate: (url) => location.assign(url),
    },
    clock: { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) },
    runHash,
    postingAllowed: () => FeatureSwitches.groups && signedIn(),
    confirm: (question) => confirmInPage(question),
  });
}
