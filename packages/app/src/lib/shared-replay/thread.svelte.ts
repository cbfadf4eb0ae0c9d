// The state of a shared run's discussion: loading, the entity-tag poll while the page is visible,
// posting with the display-name prompt, reactions, deletion, reports and the owner's lock.
import type { CallResult, Comment, CommentsClient, FetchCommentsResult } from '../online/comments';
import { draftWithMoment, parentFor, threadRows, type ThreadRow } from './moments';

export const POLL_MS = 6000;
/**
 * A poll whose full answer changed nothing waits twice as long as the one before, up to this many
 * ticks skipped (a minute): a service that never answers 304 is not asked for the whole thread every 6 s.
 */
export const MAX_SKIPPED_TICKS = 9;

const sameReactions = (a: Record<string, string[]>, b: Record<string, string[]>): boolean => {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => {
    const x = a[k]!;
    const y = b[k];
    return y !== undefined && x.length === y.length && x.every((s, i) => s === y[i]);
  });
};

/** Whether two lists hold the same comments, field for field, in the same order. */
export function sameComments(a: readonly Comment[], b: readonly Comment[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (
      x.id !== y.id ||
      x.body !== y.body ||
      x.authorSub !== y.authorSub ||
      x.authorHandle !== y.authorHandle ||
      x.createdAt !== y.createdAt ||
      x.atMs !== y.atMs ||
      x.parentId !== y.parentId ||
      x.deletedAt !== y.deletedAt ||
      !sameReactions(x.reactions, y.reactions)
    )
      return false;
  }
  return true;
}

export type CommentsPort = Pick<
  CommentsClient,
  'fetchComments' | 'postComment' | 'reactToComment' | 'deleteComment' | 'reportComment' | 'setDiscussionLocked' | 'fetchProfile' | 'saveProfileHandle'
>;

/** Whether the page is shown, and a listener for changes of it. */
export interface VisibilityPort {
  visible(): boolean;
  onChange(listener: () => void): () => void;
}

export interface ThreadOptions {
  client: CommentsPort;
  /** The signed-in user's `sub`, read when needed. */
  viewerSub: () => string | null;
  visibility?: VisibilityPort;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (id: unknown) => void;
  now?: () => number;
}

export function documentVisibility(): VisibilityPort {
  return {
    visible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
    onChange(listener) {
      if (typeof document === 'undefined') return () => {};
      document.addEventListener('visibilitychange', listener);
      return () => document.removeEventListener('visibilitychange', listener);
    },
  };
}

export class ThreadState {
  comments = $state.raw<Comment[]>([]);
  load = $state<'loading' | 'ready' | 'error'>('loading');
  error = $state('');
  ownHandle = $state('');
  handleInput = $state('');
  handleNeeded = $state(false);
  handleSaving = $state(false);
  draft = $state('');
  pinnedMs = $state<number | null>(null);
  replyTo = $state.raw<Comment | null>(null);
  posting = $state(false);
  paletteFor = $state<string | null>(null);
  locked = $state(false);
  isOwner = $state(false);
  /** Text of the last failed post or display-name save, shown under the compose area until the next attempt. */
  composeError = $state('');
  /** The load failed on a timeout or a lost connection: "Try again" is offered. */
  canRetry = $state(false);
  /** How many older comments the answer held beyond what is shown. */
  earlier = $state(0);

  code = '';
  tag: string | null = null;
  readonly rows: ThreadRow[] = $derived(threadRows(this.comments));
  readonly count: number = $derived(this.comments.filter((c) => !c.deletedAt).length);

  readonly #o: ThreadOptions;
  #gen = 0;
  #polling = false;
  /** Polls in a row whose full answer changed nothing, and the timer ticks still to skip. */
  #unchanged = 0;
  #skip = 0;

  constructor(options: ThreadOptions) {
    this.#o = options;
  }

  get viewerSub(): string | null {
    return this.#o.viewerSub();
  }

  /** Loads the thread of a share code; answers of an earlier code are dropped. */
  async open(code: string): Promise<void> {
    const gen = ++this.#gen;
    this.code = code;
    this.load = 'loading';
    this.error = '';
    this.tag = null;
    this.comments = [];
    this.canRetry = false;
    this.earlier = 0;
    this.#calm();
    const [list, profile] = await Promise.all([this.#o.client.fetchComments(code), this.#o.client.fetchProfile()]);
    if (gen !== this.#gen) return;
    if (profile.ok) this.ownHandle = profile.value.handle;
    this.#take(list);
    if (list.status === 'same') this.load = 'ready';
    else if (list.status === 'ok') this.load = 'ready';
    else {
      this.load = 'error';
      this.error = list.error;
      this.canRetry = list.retry === true;
    }
  }

  /** Takes a full answer; one that changed nothing keeps the list on screen as it is. Answers whether it did. */
  #take(list: FetchCommentsResult): boolean {
    if (list.status !== 'ok') return false;
    this.tag = list.tag;
    const earlier = list.earlier ?? 0;
    if (this.earlier !== earlier) this.earlier = earlier;
    if (sameComments(this.comments, list.comments)) return false;
    this.comments = list.comments;
    return true;
  }

  /** Back to polling on every tick. */
  #calm(): void {
    this.#unchanged = 0;
    this.#skip = 0;
  }

  /** One poll with the stored tag; only while ready, one at a time, and silent on failure. */
  async poll(): Promise<void> {
    if (this.load !== 'ready' || this.#polling) return;
    const gen = this.#gen;
    this.#polling = true;
    let list: FetchCommentsResult;
    try {
      list = await this.#o.client.fetchComments(this.code, this.tag);
    } finally {
      this.#polling = false;
    }
    if (gen !== this.#gen) return;
    if (list.status === 'same' || this.#take(list)) {
      this.#calm();
    } else {
      // A full answer that changed nothing, or a failure: wait longer before the next.
      this.#unchanged += 1;
      this.#skip = Math.min(MAX_SKIPPED_TICKS, 2 ** this.#unchanged - 1);
    }
  }

  /** A tick of the poll timer: polls, unless the last answers changed nothing and this tick is skipped. */
  tick(): void {
    if (this.#skip > 0) {
      this.#skip -= 1;
      return;
    }
    void this.poll();
  }

  /** Starts the poll timer and the visibility listener; the answer stops both. */
  start(): () => void {
    const vis = this.#o.visibility ?? documentVisibility();
    const set = this.#o.setInterval ?? ((fn, ms) => setInterval(fn, ms));
    const clear = this.#o.clearInterval ?? ((id) => clearInterval(id as ReturnType<typeof setInterval>));
    const timer = set(() => {
      if (vis.visible()) this.tick();
    }, POLL_MS);
    const off = vis.onChange(() => {
      if (vis.visible()) void this.poll();
    });
    return () => {
      clear(timer);
      off();
    };
  }

  async post(): Promise<void> {
    const body = this.draft.trim();
    if (!body || this.posting) return;
    this.posting = true;
    this.composeError = '';
    const code = this.code;
    const gen = this.#gen;
    let r: CallResult<Comment>;
    try {
      r = await this.#o.client.postComment(code, body, this.pinnedMs, parentFor(this.replyTo));
    } finally {
      this.posting = false;
    }
    if (gen !== this.#gen) return;
    if (r.ok) {
      this.comments = [...this.comments, r.value];
      this.tag = null;
      this.#calm();
      this.draft = '';
      this.pinnedMs = null;
      this.replyTo = null;
      this.handleNeeded = false;
    } else if (r.needsHandle) {
      this.handleNeeded = true;
    } else {
      this.composeError = r.error;
    }
  }

  /** Saves the display name and sends the waiting post at once. */
  async saveHandle(): Promise<void> {
    const handle = this.handleInput.trim();
    if (!handle || this.handleSaving) return;
    this.handleSaving = true;
    this.composeError = '';
    let r: CallResult<{ handle: string }>;
    try {
      r = await this.#o.client.saveProfileHandle(handle);
    } finally {
      this.handleSaving = false;
    }
    if (!r.ok) {
      this.composeError = r.error;
      return;
    }
    this.ownHandle = r.value.handle;
    this.handleNeeded = false;
    await this.post();
  }

  /** Pins a moment (ms from the run's first event) and writes its tag into the draft. */
  addMoment(ms: number): void {
    const pinned = Math.max(0, Math.round(ms));
    this.pinnedMs = pinned;
    this.draft = draftWithMoment(this.draft, pinned);
  }

  canDelete(c: Comment): boolean {
    const sub = this.viewerSub;
    return this.isOwner || (sub !== null && c.authorSub === sub);
  }

  #replace(next: Comment): void {
    this.comments = this.comments.map((c) => (c.id === next.id ? next : c));
    this.tag = null;
    this.#calm();
  }

  async remove(c: Comment): Promise<void> {
    const r = await this.#o.client.deleteComment(this.code, c.id);
    if (!r.ok) return;
    const now = (this.#o.now ?? Date.now)();
    this.#replace({ ...(this.comments.find((x) => x.id === c.id) ?? c), deletedAt: now, body: '' });
  }

  async report(c: Comment): Promise<void> {
    await this.#o.client.reportComment(this.code, c.id);
  }

  togglePalette(c: Comment): void {
    this.paletteFor = this.paletteFor === c.id ? null : c.id;
  }

  async react(c: Comment, emoji: string): Promise<void> {
    this.paletteFor = null;
    const r = await this.#o.client.reactToComment(this.code, c.id, emoji);
    if (r.ok) this.#replace(r.value);
  }

  async toggleLock(): Promise<void> {
    const r = await this.#o.client.setDiscussionLocked(this.code, !this.locked);
    if (r.ok) this.locked = r.value.locked;
  }
}
