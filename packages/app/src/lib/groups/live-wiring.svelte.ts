// The program-level Group Finder wiring: runs the one live channel while the user takes part, turns its
// messages into notices, chimes and notifications, keeps the user's looking and group state fresh, and asks
// "still looking?" before the soonest Looking Card runs out. Clock, timers and page events are injected.
import { untrack } from 'svelte';
import type { GroupFinderApi } from './api';
import type { LiveChatMessage, LiveHandler, LiveMessage, LiveTimers } from './live-channel';
import { boardNotice, runText, type GroupNotices } from './notices.svelte';
import { soonestExpiry, type RunCard } from './records';
import type { GroupActivity, LiveStatus } from './stores.svelte';

export const POKE_FLOOR_MS = 3_000;
export const POKE_EVERY_MS = 30_000;
export const PROMPT_BEFORE_MS = 180_000;
export const PROMPT_GRACE_MS = 20_000;
/** The longest wait a timer holds (a longer one fires at once). */
const MAX_TIMER_MS = 2 ** 31 - 1;
const CHAT_NOTICE_CHARS = 120;

/** One group's chat channel as the chat is given it. */
export interface ChatChannelInfo {
  id: string;
  title: string;
  status: string;
  members: number;
}

/** The part of the group chat the wiring feeds. */
export interface ChatPort {
  setChannels(channels: ChatChannelInfo[]): void;
  receive(message: LiveChatMessage): void;
}

export interface ChannelPort {
  start(handler: LiveHandler): void;
  stop(): void;
}

/** Page events the pokes listen to; each answers its own removal. */
export interface PageEvents {
  onVisible(fn: () => void): () => void;
  onFocus(fn: () => void): () => void;
  onOnline(fn: () => void): () => void;
}

export interface LiveWiringDeps {
  channel: ChannelPort;
  activity: GroupActivity;
  status: LiveStatus;
  notices: GroupNotices;
  chat: () => ChatPort | null;
  api: Pick<GroupFinderApi, 'listLookingCards' | 'listRunCards' | 'extendAllLookingCards' | 'leaveAllLookingCards'>;
  /** The Group Finder switch (read reactively). */
  groups(): boolean;
  /** The session is signed in (read reactively). */
  signedIn(): boolean;
  /** The sign-in is configured. */
  configured(): boolean;
  /** `groupFinderReady`. */
  ready(): boolean;
  /** The signed-in user's subject. */
  mySub(): string | null;
  inFront(): boolean;
  notifyUser(title: string, body: string): void;
  /** Outside the shell: ask for notification permission while it is undecided. */
  askPermission(): void;
  chime(): void;
  now(): number;
  timers: LiveTimers;
  events: PageEvents;
}

const cut = (text: string, n: number) => Array.from(text).slice(0, n).join('');

export class LiveWiring {
  /** The "still looking?" dialog is shown. */
  promptOpen = $state(false);

  readonly #d: LiveWiringDeps;
  #lastPoke = -Infinity;
  #promptedFor: number | null = null;
  #hideTimer: unknown = null;

  constructor(deps: LiveWiringDeps) {
    this.#d = deps;
  }

  /** The channel runs exactly while this holds. */
  get channelActive(): boolean {
    const d = this.#d;
    return d.groups() && d.signedIn() && d.configured() && d.activity.active;
  }

  /** The user's Group Finder state may be refreshed. */
  get refreshAllowed(): boolean {
    const d = this.#d;
    return d.groups() && d.signedIn() && d.ready();
  }

  /** Starts the effects; answers their removal (which also stops the channel). */
  mount(): () => void {
    return $effect.root(() => {
      const active = $derived(this.channelActive);
      const allowed = $derived(this.refreshAllowed);
      const hasCards = $derived(this.#d.activity.activeCards > 0);

      $effect(() => {
        if (!active) return;
        return untrack(() => this.#activate());
      });

      $effect(() => {
        if (!allowed) return;
        untrack(() => {
          void this.refreshLooking();
          void this.refreshGroups();
        });
      });

      let seenRev = untrack(() => this.#d.status.boardRev);
      $effect(() => {
        const rev = this.#d.status.boardRev;
        if (rev === seenRev) return;
        seenRev = rev;
        if (untrack(() => this.refreshAllowed)) untrack(() => void this.refreshGroups());
      });

      $effect(() => {
        const expiry = this.#d.activity.soonestCardExpiry;
        if (!allowed || !hasCards || expiry === null || expiry === this.#promptedFor) return;
        return untrack(() => this.#schedulePrompt(expiry));
      });

      return () => this.#clearHide();
    });
  }

  #activate(): () => void {
    const d = this.#d;
    d.channel.start((m) => this.handle(m));
    d.askPermission();
    const off = [
      d.events.onVisible(() => this.poke(false)),
      d.events.onFocus(() => this.poke(false)),
      d.events.onOnline(() => this.poke(true)),
    ];
    const timer = d.timers.setInterval(() => this.poke(true), POKE_EVERY_MS);
    return () => {
      d.timers.clearInterval(timer);
      for (const f of off) f();
      d.channel.stop();
    };
  }

  #schedulePrompt(expiry: number): () => void {
    const d = this.#d;
    // A timer longer than it can hold would fire at once: a card that far from its end is not prompted for.
    if (expiry - PROMPT_BEFORE_MS - d.now() > MAX_TIMER_MS) return () => {};
    const show = d.timers.setTimeout(() => {
      this.#promptedFor = expiry;
      this.promptOpen = true;
      // A shown prompt keeps its closing time even when a refresh meanwhile finds the card gone.
      this.#clearHide();
      this.#hideTimer = d.timers.setTimeout(() => {
        this.#hideTimer = null;
        if (!this.promptOpen) return;
        this.promptOpen = false;
        void this.refreshLooking();
      }, Math.max(0, expiry + PROMPT_GRACE_MS - d.now()));
      if (!d.inFront()) d.notifyUser('Quellmir — still looking?', 'Open Quellmir to stay in the group pool.');
    }, Math.max(0, expiry - PROMPT_BEFORE_MS - d.now()));
    return () => d.timers.clearTimeout(show);
  }

  #clearHide(): void {
    if (this.#hideTimer === null) return;
    this.#d.timers.clearTimeout(this.#hideTimer);
    this.#hideTimer = null;
  }

  /** The channel's message handler. */
  handle(m: LiveMessage): void {
    const d = this.#d;
    switch (m.type) {
      case 'lfg-match': {
        const c = m.card;
        d.notices.add({
          id: c.id,
          runType: c.runType,
          label: runText({ runType: c.runType }),
          dungeon: c.dungeon || null,
          keyLevel: typeof c.keyLevel === 'number' ? c.keyLevel : null,
          ownerHandle: c.ownerHandle || null,
          reason: m.reason,
        });
        d.chime();
        if (!d.inFront()) d.notifyUser('Quellmir — group match', `${runText(c)}. ${m.reason}.`);
        return;
      }
      case 'lfg-board': {
        const b = boardNotice(m.event, m.card);
        if (!b) return;
        d.notices.addEvent({ id: `${m.runCardId}:${m.event}`, runCardId: m.runCardId, icon: b.icon, title: b.title, detail: b.detail });
        if (b.chime) d.chime();
        if (!d.inFront()) d.notifyUser(b.notification, b.detail);
        return;
      }
      case 'lfg-chat': {
        const msg = m.message;
        d.chat()?.receive(msg);
        if (msg.authorSub !== d.mySub() && !d.inFront()) d.notifyUser(`Quellmir — ${msg.authorHandle}`, cut(msg.body, CHAT_NOTICE_CHARS));
        return;
      }
    }
  }

  async refreshLooking(): Promise<void> {
    if (!this.refreshAllowed) return;
    const r = await this.#d.api.listLookingCards();
    if (!r.ok || !r.value) return;
    const mine = r.value.mine;
    this.#d.activity.setActiveCards(mine.length);
    this.#d.activity.setSoonestCardExpiry(soonestExpiry(mine));
  }

  async refreshGroups(): Promise<void> {
    if (!this.refreshAllowed) return;
    const r = await this.#d.api.listRunCards();
    if (!r.ok || !r.value) return;
    const me = r.value.mySub;
    const cards: RunCard[] = r.value.runCards;
    const a = this.#d.activity;
    a.setOwnsOpenRun(cards.some((c) => c.ownerSub === me && c.status === 'open'));
    const groups = cards.filter((c) => c.status !== 'cancelled' && c.roster.some((m) => m.sub === me));
    a.setInGroups(groups.length);
    this.#d.chat()?.setChannels(groups.map((c) => ({ id: c.id, title: runText(c), status: c.status, members: c.roster.length })));
  }

  /** Refresh looking and reload the board; an unforced poke within the floor of the last one is skipped. */
  poke(forced: boolean): void {
    const now = this.#d.now();
    if (!forced && now - this.#lastPoke < POKE_FLOOR_MS) return;
    this.#lastPoke = now;
    void this.refreshLooking();
    this.#d.status.bumpBoard();
  }

  /** "Yes, keep me in". */
  async keepLooking(): Promise<void> {
    this.dismissPrompt();
    await this.#d.api.extendAllLookingCards();
    await this.refreshLooking();
  }

  /** "Leave pool". */
  async leavePool(): Promise<void> {
    this.dismissPrompt();
    await this.#d.api.leaveAllLookingCards();
    await this.refreshLooking();
  }

  /** Outside click or Escape. */
  dismissPrompt(): void {
    this.promptOpen = false;
    this.#clearHide();
  }
}

/** The page's own events. */
export function pageEvents(win: Window = window, doc: Document = document): PageEvents {
  const listen = (target: EventTarget, type: string, fn: () => void) => {
    target.addEventListener(type, fn);
    return () => target.removeEventListener(type, fn);
  };
  return {
    onVisible: (fn) => listen(doc, 'visibilitychange', () => doc.visibilityState === 'visible' && fn()),
    onFocus: (fn) => listen(win, 'focus', fn),
    onOnline: (fn) => listen(win, 'online', fn),
  };
}
