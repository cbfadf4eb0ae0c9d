// The discussion of a shared run: comments with one level of replies, reactions, deletion, reports, the
// owner's lock and the viewer's display name. Every request carries the bearer; the thread polls with an
// entity tag so an unchanged thread costs a 304.
import {
  ANSWER_CAPS,
  Backend,
  GATE_TEXT,
  attempt,
  epochMs,
  errorText,
  isPathId,
  isRecord,
  isTransient,
  numberIn,
  pathSegment,
  refusalText,
  shownText,
  type BackendOptions,
} from './conventions';

export interface Comment {
  id: string;
  /** Empty once deleted. */
  body: string;
  authorSub: string;
  authorHandle: string;
  /** Epoch milliseconds. */
  createdAt: number;
  /** Moment of the run, ms from its first event. */
  atMs?: number;
  /** The top-level comment this one replies to. */
  parentId?: string;
  deletedAt?: number;
  /** Emoji → subs of the users who reacted with it. */
  reactions: Record<string, string[]>;
}

export interface Profile {
  handle: string;
}

/** The palette, in the order shown. */
export const REACTIONS = ['👍', '❤️', '😂', '😮', '🎯', '🔥'] as const;

export type FetchCommentsResult =
  /** `earlier`: how many older comments of the answer were left out past `COMMENTS_MAX`. */
  | { status: 'ok'; comments: Comment[]; tag: string | null; earlier?: number }
  | { status: 'same' }
  /** `retry`: a timeout or lost connection, which a later try may not meet. */
  | { status: 'error'; error: string; needsAuth?: boolean; retry?: boolean };

/**
 * Bounds on a thread as it is shown: far above any real discussion, so a broken or hostile answer cannot
 * build a page of hundreds of thousands of elements. The newest comments are kept.
 */
export const COMMENTS_MAX = 2000;
export const BODY_MAX = 10_000;
export const HANDLE_MAX = 64;
const SUB_MAX = 256;
const REACTION_KINDS_MAX = 32;
const EMOJI_MAX = 16;
/** A moment of the run: no key lasts a day. */
const MOMENT_MAX_MS = 86_400_000;
/** An entity tag is sent back with every poll: a longer one is not kept. */
const TAG_MAX = 1024;


export type CallResult<T> = { ok: true; value: T } | { ok: false; error: string; needsHandle?: boolean };

const SIGN_IN_REQUIRED = 'sign in required';

const idOf = (v: unknown): string | undefined => {
  const id = typeof v === 'number' && Number.isSafeInteger(v) ? String(v) : v;
  return isPathId(id) ? id : undefined;
};
const subOf = (v: unknown): string => (typeof v === 'string' && v.length <= SUB_MAX ? v : '');

function reactionsOf(v: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (!isRecord(v)) return out;
  let kinds = 0;
  for (const [emoji, subs] of Object.entries(v)) {
    if (kinds === REACTION_KINDS_MAX) break;
    if (emoji === '' || emoji.length > EMOJI_MAX || !Array.isArray(subs)) continue;
    out[emoji] = subs.filter((s): s is string => typeof s === 'string' && s.length <= SUB_MAX);
    kinds++;
  }
  return out;
}

/**
 * A comment from the answer with every field checked to its type and range: a wrong optional field is
 * dropped; without a usable id, time or text body the comment is left out (null). Texts are never made
 * from other types, and long ones are cut.
 */
export function toComment(v: unknown): Comment | null {
  if (!isRecord(v)) return null;
  const id = idOf(v.id);
  const createdAt = epochMs(v.createdAt);
  const deletedAt = epochMs(v.deletedAt);
  const body = shownText(v.body, BODY_MAX) ?? (deletedAt !== undefined && v.body == null ? '' : undefined);
  if (id === undefined || createdAt === undefined || body === undefined) return null;
  const c: Comment = {
    id,
    body,
    authorSub: subOf(v.authorSub),
    authorHandle: shownText(v.authorHandle, HANDLE_MAX) ?? '',
    createdAt,
    reactions: reactionsOf(v.reactions),
  };
  const atMs = numberIn(v.atMs, 0, MOMENT_MAX_MS);
  if (atMs !== undefined) c.atMs = atMs;
  const parentId = idOf(v.parentId);
  if (parentId !== undefined) c.parentId = parentId;
  if (deletedAt !== undefined) c.deletedAt = deletedAt;
  return c;
}

/** The checked comments of a list, the newest `COMMENTS_MAX` of them, and how many entries before those were not read. */
export function readComments(list: readonly unknown[]): { comments: Comment[]; earlier: number } {
  const comments: Comment[] = [];
  // From the end: the newest are kept, and no more than the bound are ever checked.
  let i = list.length - 1;
  for (; i >= 0 && comments.length < COMMENTS_MAX; i--) {
    const c = toComment(list[i]);
    if (c) comments.push(c);
  }
  return { comments: comments.reverse(), earlier: i + 1 };
}

export class CommentsClient {
  readonly backend: Backend;

  constructor(options: BackendOptions = {}) {
    this.backend = new Backend(options);
  }

  /** The share's path; a code or id that would name another path is refused before any request. */
  private base(code: string): string {
    return `/api/shares/${pathSegment(code, 'share code')}`;
  }

  private comment(code: string, id: string): string {
    return `${this.base(code)}/comments/${pathSegment(id, 'comment id')}`;
  }

  async fetchComments(code: string, tag?: string | null): Promise<FetchCommentsResult> {
    if (!this.backend.hasApi) return { status: 'error', error: GATE_TEXT.noBackend };
    try {
      const path = `${this.base(code)}/comments`;
      const headers: Record<string, string> = {};
      if (tag) headers['If-None-Match'] = tag;
      const answer = await this.backend.request('GET', path, { bearer: true, headers });
      if (answer.status === 304) return { status: 'same' };
      if (!answer.ok) {
        void answer.body?.cancel().catch(() => {});
        if (answer.status === 401) return { status: 'error', error: SIGN_IN_REQUIRED, needsAuth: true };
        return { status: 'error', error: `thread ${answer.status}`, ...(answer.status >= 500 ? { retry: true } : {}) };
      }
      const json = await this.backend.readJson(answer, `GET ${path}`, ANSWER_CAPS.comments);
      const list = isRecord(json) && Array.isArray(json.comments) ? json.comments : Array.isArray(json) ? json : null;
      if (!list) return { status: 'error', error: 'unexpected answer: comments is not a list' };
      const { comments, earlier } = readComments(list);
      const etag = answer.headers.get('ETag');
      return { status: 'ok', comments, tag: etag && etag.length <= TAG_MAX ? etag : null, ...(earlier > 0 ? { earlier } : {}) };
    } catch (err) {
      return { status: 'error', error: errorText(err), ...(isTransient(err) ? { retry: true } : {}) };
    }
  }

  /** The one request routine of every other operation; the path is made inside it, so a refused id is a failure. */
  private async call<T>(method: string, path: () => string, json?: unknown, shape: (v: unknown) => T = (v) => v as T): Promise<CallResult<T>> {
    if (!this.backend.hasApi) return { ok: false, error: GATE_TEXT.noBackend };
    const result = await attempt(async (): Promise<CallResult<T>> => {
      const at = path();
      const answer = await this.backend.request(method, at, { bearer: true, json });
      if (answer.status === 409) {
        const body = await this.backend.refusalJson(answer);
        const rec = isRecord(body) ? body : {};
        return {
          ok: false,
          error: refusalText(rec) ?? 'conflict',
          needsHandle: rec.needsHandle === true,
        };
      }
      if (answer.ok) {
        const body = answer.status === 204 ? null : await this.backend.readJson(answer, `${method} ${at}`);
        return { ok: true, value: shape(body) };
      }
      const body = await this.backend.refusalJson(answer);
      return { ok: false, error: refusalText(body) ?? `${method} ${at} → ${answer.status}` };
    });
    return result as CallResult<T>;
  }

  postComment(code: string, body: string, atMs?: number | null, parentId?: string | null): Promise<CallResult<Comment>> {
    const payload: Record<string, unknown> = { body };
    if (atMs !== undefined && atMs !== null) payload.atMs = atMs;
    if (parentId !== undefined && parentId !== null) payload.parentId = parentId;
    return this.call('POST', () => `${this.base(code)}/comments`, payload, expectComment);
  }

  reactToComment(code: string, id: string, emoji: string): Promise<CallResult<Comment>> {
    return this.call('POST', () => `${this.comment(code, id)}/react`, { emoji }, expectComment);
  }

  deleteComment(code: string, id: string): Promise<CallResult<null>> {
    return this.call('DELETE', () => this.comment(code, id), undefined, () => null);
  }

  reportComment(code: string, id: string): Promise<CallResult<null>> {
    return this.call('POST', () => `${this.comment(code, id)}/report`, undefined, () => null);
  }

  setDiscussionLocked(code: string, locked: boolean): Promise<CallResult<{ locked: boolean }>> {
    return this.call('PUT', () => `${this.base(code)}/discussion`, { locked }, (v) => ({ locked: isRecord(v) && v.locked === true }));
  }

  fetchProfile(): Promise<CallResult<Profile>> {
    return this.call('GET', () => '/api/me/profile', undefined, expectProfile);
  }

  saveProfileHandle(handle: string): Promise<CallResult<Profile>> {
    return this.call('PUT', () => '/api/me/profile', { handle }, expectProfile);
  }
}

function expectComment(v: unknown): Comment {
  const c = toComment(v);
  if (!c) throw new Error('unexpected answer: the comment does not check out');
  return c;
}

function expectProfile(v: unknown): Profile {
  return { handle: (isRecord(v) && shownText(v.handle, HANDLE_MAX)) || '' };
}
