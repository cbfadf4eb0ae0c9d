// The bell's own state: whether the list is open and which items were unread when it was opened
// (they keep their dot until it closes, though opening marks everything seen).
import { CHANGELOG, type ChangelogEntry, type ChangelogLink } from './changelog';
import {
  changelogCritical,
  newCount,
  unreadChangelogCount,
  visibleChangelog,
  type ChangelogNotice,
  type GroupEventInput,
  type GroupMatchInput,
  type RunNoticeInput,
} from './center';

export interface ChangelogSeenStore {
  readonly seenChangelogId: string | null;
  readonly dismissedNotifications: readonly string[];
  markChangelogSeen(): void;
  dismissNotification(id: string): void;
}

export interface CenterInputs {
  hasReport: boolean;
  runs: readonly RunNoticeInput[];
  matches: readonly GroupMatchInput[];
  events: readonly GroupEventInput[];
}

export interface CenterCallbacks {
  navigate(link: ChangelogLink): void;
  openRun(hash: string): void;
  dismissRun(hash: string): void;
  runsSeen(): void;
  openMatch(id: string): void;
  dismissMatch(id: string): void;
  groupNoticesSeen(): void;
  openEvent(id: string): void;
  dismissEvent(id: string): void;
}

export class NotificationCenterState {
  open = $state(false);
  remembered = $state.raw<ReadonlySet<string>>(new Set());

  readonly #store: ChangelogSeenStore;
  readonly #inputs: () => CenterInputs;
  readonly #log: readonly ChangelogEntry[];

  constructor(store: ChangelogSeenStore, inputs: () => CenterInputs, log: readonly ChangelogEntry[] = CHANGELOG) {
    this.#store = store;
    this.#inputs = inputs;
    this.#log = log;
  }

  get changelog(): ChangelogNotice[] {
    return visibleChangelog(this.#log, this.#store.seenChangelogId, this.#store.dismissedNotifications);
  }

  get count(): number {
    const { runs, matches, events } = this.#inputs();
    const unread = unreadChangelogCount(this.#log, this.#store.seenChangelogId, this.#store.dismissedNotifications);
    return newCount(unread, runs, matches, events);
  }

  get critical(): boolean {
    return changelogCritical(this.#log, this.#store.seenChangelogId, this.#store.dismissedNotifications);
  }

  get empty(): boolean {
    const { runs, matches, events } = this.#inputs();
    return runs.length + matches.length + events.length === 0 && this.changelog.length === 0;
  }

  isUnread(id: string): boolean {
    return this.open && this.remembered.has(id);
  }

  toggle(cb: Pick<CenterCallbacks, 'runsSeen' | 'groupNoticesSeen'>): void {
    if (this.open) {
      this.close();
      return;
    }
    const { runs, matches, events } = this.#inputs();
    this.remembered = new Set([
      ...this.changelog.filter((e) => e.unread).map((e) => e.id),
      ...runs.filter((r) => !r.seen).map((r) => r.hash),
      ...matches.filter((m) => !m.seen).map((m) => m.id),
      ...events.filter((e) => !e.seen).map((e) => e.id),
    ]);
    this.open = true;
    this.#store.markChangelogSeen();
    cb.runsSeen();
    cb.groupNoticesSeen();
  }

  close(): void {
    this.open = false;
    this.remembered = new Set();
  }

  dismissChangelog(id: string): void {
    this.#store.dismissNotification(id);
  }
}
