// The discussion of a shared run: comments with one level of replies, reactions, deletion, reports, the
// owner's lock and the viewer's display name. Every request carries the bearer; the thread polls with an
// entity tag so an unchanged thread costs a 304.
import { Backend, GATE_TEXT, attempt, errorText, isRecord, readJson, type BackendOptions } from './conventions';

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
  | { status: 'ok'; comments: Comment[]; tag: string | null }
  | { status: 'same' }
  | { status: 'error'; error: string; needsAuth?: boolean };

export type CallResult<T> = { ok: true; value: T } | { ok: false; error: string; needsHandle?: boolean };

const SIGN_IN_REQUIRED = 'sign in required';

function str(v: unknown): string {
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v);
}

/** A comment from the answer, with every field in its type; anything else in the record is dropped. */
export function toComment(v: unknown): Comment | null {
  if (!isRecord(v) || (typeof v.id !== 'string' && typeof v.id !== 'number')) return null;
  const reactions: Record<string, string[]> = {};
  if (isRecord(v.reactions)) {
    for (const [emoji, subs] of Object.entries(v.reactions)) {
      if (Array.isArray(subs)) reactions[emoji] = subs.map(str);
    }
  }
  const c: Comment = {
    id: String(v.id),
    body: str(v.body),
    authorSub: str(v.authorSub),
    authorHandle: str(v.authorHandle),
    createdAt: typeof v.createdAt === 'number' ? v.createdAt : 0,
    reactions,
  };
  if (typeof v.atMs === 'number') c.atMs = v.atMs;
  if (v.parentId !== undefined && v.parentId !== null && v.parentId !== '') c.parentId = String(v.parentId);
  if (typeof v.deletedAt === 'number') c.deletedAt = v.deletedAt;
  return c;
}

export class CommentsClient {
  readonly backend: Backend;

  constructor(options: BackendOptions = {}) {
    this.backend = new Backend(options);
  }

  private base(code: string): string {
    return `/api/shares/${encodeURIComponent(code)}`;
  }

  async fetchComments(code: string, tag?: string | null): Promise<FetchCommentsResult> {
    if (!this.backend.hasApi) return { status: 'error', error: GATE_TEXT.noBackend };
    try {
      const headers: Record<string, string> = {};
      if (tag) headers['If-None-Match'] = tag;
      const answer = await this.backend.request('GET', `${this.base(code)}/comments`, { bearer: true, headers });
      if (answer.status === 304) return { status: 'same' };
      if (answer.status === 401) return { status: 'error', error: SIGN_IN_REQUIRED, needsAuth: true };
      if (!answer.ok) return { status: 'error', error: `thread ${answer.status}` };
      const json = await readJson(answer, `GET ${this.base(code)}/comments`);
      const list = isRecord(json) && Array.isArray(json.comments) ? json.comments : Array.isArray(json) ? json : null;
      if (!list) return { status: 'error', error: 'unexpected answer: comments is not a list' };
      const comments = list.map(toComment).filter((c): c is Comment => c !== null);
      return { status: 'ok', comments, tag: answer.headers.get('ETag') };
    } catch (err) {
      return { status: 'error', error: errorText(err) };
    }
  }

  /** The one request routine of every other operation. */
  private async call<T>(method: string, path: string, json?: unknown, shape: (v: unknown) => T = (v) => v as T): Promise<CallResult<T>> {
    if (!this.backend.hasApi) return { ok: false, error: GATE_TEXT.noBackend };
    const result = await attempt(async (): Promise<CallResult<T>> => {
      const answer = await this.backend.request(method, path, { bearer: true, json });
      if (answer.status === 409) {
        const body = await readJson(answer, `${method} ${path}`).catch(() => null);
        const rec = isRecord(body) ? body : {};
        return {
          ok: false,
          error: typeof rec.error === 'string' && rec.error ? rec.error : 'conflict',
          needsHandle: rec.needsHandle === true,
        };
      }
      if (answer.ok) {
        const body = answer.status === 204 ? null : await readJson(answer, `${method} ${path}`);
        return { ok: true, value: shape(body) };
      }
      const body = await readJson(answer, `${method} ${path}`).catch(() => null);
      const text = isRecord(body) && typeof body.error === 'string' && body.error ? body.error : `${method} ${path} → ${answer.status}`;
      return { ok: false, error: text };
    });
    return result as CallResult<T>;
  }

  postComment(code: string, body: string, atMs?: number | null, parentId?: string | null): Promise<CallResult<Comment>> {
    const payload: Record<string, unknown> = { body };
    if (atMs !== undefined && atMs !== null) payload.atMs = atMs;
    if (parentId !== undefined && parentId !== null) payload.parentId = parentId;
    return this.call('POST', `${this.base(code)}/comments`, payload, expectComment);
  }

  reactToComment(code: string, id: string, emoji: string): Promise<CallResult<Comment>> {
    return this.call('POST', `${this.base(code)}/comments/${encodeURIComponent(id)}/react`, { emoji }, expectComment);
  }

  deleteComment(code: string, id: string): Promise<CallResult<null>> {
    return this.call('DELETE', `${this.base(code)}/comments/${encodeURIComponent(id)}`, undefined, () => null);
  }

  reportComment(code: string, id: string): Promise<CallResult<null>> {
    return this.call('POST', `${this.base(code)}/comments/${encodeURIComponent(id)}/report`, undefined, () => null);
  }

  setDiscussionLocked(code: string, locked: boolean): Promise<CallResult<{ locked: boolean }>> {
    return this.call('PUT', `${this.base(code)}/discussion`, { locked }, (v) => ({ locked: isRecord(v) && v.locked === true }));
  }

  fetchProfile(): Promise<CallResult<Profile>> {
    return this.call('GET', '/api/me/profile', undefined, expectProfile);
  }

  saveProfileHandle(handle: string): Promise<CallResult<Profile>> {
    return this.call('PUT', '/api/me/profile', { handle }, expectProfile);
  }
}

function expectComment(v: unknown): Comment {
  const c = toComment(v);
  if (!c) throw new Error('unexpected answer: comment is not an object');
  return c;
}

function expectProfile(v: unknown): Profile {
  return { handle: isRecord(v) ? str(v.handle) : '' };
}
