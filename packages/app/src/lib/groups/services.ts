// The Group Finder's services, made once for the whole program by the composition root.
import type { RunResult } from '../analysis/report';
import { isDesktop, openExternal } from '../native/bridge';
import { Backend, FeatureSwitches } from '../online/conventions';
import { AccountClient, type LinkHost } from './account-client';
import { AccountLinkFlow, type LinkClock } from './account-link.svelte';
import { GroupFinderApi, groupFinderReady } from './api';
import { CleanRunPoster } from './clean-runs';
import { confirmInPage } from './confirm-dialog';
import { GroupChat } from './chat.svelte';
import { playChime } from './chime';
import { LIVE_CHANNEL_URL } from '../config/deployment';
import { isInFront } from '../desktop/notices';
import { LiveChannel, browserTimers, openBrowserSocket, type LiveSocket, type LiveTimers } from './live-channel';
import { LiveWiring, pageEvents, type PageEvents } from './live-wiring.svelte';
import { groupNotices, type GroupNotices } from './notices.svelte';
import { pageNotifier, type Notifier } from './notify';
import { groupActivity, liveStatus } from './stores.svelte';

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
  /** The one live channel, its notices, the group chat it feeds, and the wiring that runs them. */
  live: GroupsLive;
}

export interface GroupsLive {
  channel: LiveChannel;
  notices: GroupNotices;
  chat: GroupChat;
  wiring: LiveWiring;
}

/** What the live channel's wiring needs beyond the Group Finder's own services. */
export interface LiveDeps {
  url: string;
  /** The Group Finder switch. */
  groupsOn(): boolean;
  signedIn(): boolean;
  mySub(): string | null;
  openSocket(url: string): LiveSocket;
  timers: LiveTimers;
  now(): number;
  events: PageEvents;
  notifier: Notifier;
  inFront(): boolean;
  chime(): void;
}

export interface GroupsDeps {
  backend: Backend;
  host: LinkHost;
  clock: LinkClock;
  runHash(result: RunResult): string;
  /** Posting is allowed: the switch is on and the session is signed in (read reactively). */
  postingAllowed(): boolean;
  confirm(question: string): Promise<boolean>;
  live: LiveDeps;
}

function createLive(api: GroupFinderApi, backend: Backend, ready: () => boolean, l: LiveDeps): GroupsLive {
  const session = backend.session;
  const configured = () => session?.configured === true;
  const channel = new LiveChannel({
    url: l.url,
    configured,
    getAccessToken: () => (session ? session.getAccessToken() : Promise.resolve(null)),
    status: liveStatus,
    openSocket: l.openSocket,
    timers: l.timers,
  });
  const chat = new GroupChat((runCardId, body) => channel.sendChat(runCardId, body));
  const wiring = new LiveWiring({
    channel,
    activity: groupActivity,
    status: liveStatus,
    notices: groupNotices,
    chat: () => chat,
    api,
    groups: l.groupsOn,
    signedIn: l.signedIn,
    configured,
    ready,
    mySub: l.mySub,
    inFront: l.inFront,
    notifyUser: (title, body) => l.notifier.notifyUser(title, body),
    askPermission: () => l.notifier.askEarly(),
    chime: l.chime,
    now: l.now,
    timers: l.timers,
    events: l.events,
  });
  return { channel, notices: groupNotices, chat, wiring };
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
    live: createLive(api, d.backend, ready, d.live),
  };
}

/** The program's own Group Finder services: the online services' session, the page's links and dialogs. */
export function defaultGroups(
  session: Backend['session'],
  runHash: (result: RunResult) => string,
  signedIn: () => boolean,
  mySub: () => string | null = () => null,
): GroupsServices {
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
    live: {
      url: LIVE_CHANNEL_URL,
      groupsOn: () => FeatureSwitches.groups,
      signedIn,
      mySub,
      openSocket: openBrowserSocket,
      timers: browserTimers,
      now: () => Date.now(),
      events: typeof window === 'undefined' ? { onVisible: () => () => {}, onFocus: () => () => {}, onOnline: () => () => {} } : pageEvents(),
      notifier: pageNotifier(),
      inFront: () => isInFront(),
      chime: playChime,
    },
  });
}
