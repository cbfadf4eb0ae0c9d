// Text helpers of the discussion: moment tags in comment bodies, relative times, reply parents.
import { formatClock } from '../format/run';
import type { Comment } from '../online/comments';

/** "@" + minutes (one to three digits) + ":" + two digits of seconds below 60. */
const MOMENT = /@(\d{1,3}):([0-5]\d)/g;

export type BodyPiece = { kind: 'text'; text: string } | { kind: 'moment'; text: string; ms: number };

/** A body cut into plain text and moment tags, in order; joining the pieces' text gives the body back. */
export function splitMoments(body: string): BodyPiece[] {
  const pieces: BodyPiece[] = [];
  let last = 0;
  for (const m of body.matchAll(MOMENT)) {
    const at = m.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: body.slice(last, at) });
    pieces.push({ kind: 'moment', text: m[0], ms: (Number(m[1]) * 60 + Number(m[2])) * 1000 });
    last = at + m[0].length;
  }
  if (last < body.length) pieces.push({ kind: 'text', text: body.slice(last) });
  return pieces;
}

/** The tag of a moment: "@" + m:ss. */
export function momentTag(ms: number): string {
  return '@' + formatClock(ms);
}

/** The draft after pinning a moment: its trimmed text, a blank, the tag and a blank. */
export function draftWithMoment(draft: string, ms: number): string {
  const text = draft.trim();
  return (text ? text + ' ' : '') + momentTag(ms) + ' ';
}

/** A reply to a reply attaches to the same top-level comment. */
export function parentFor(target: Pick<Comment, 'id' | 'parentId'> | null): string | null {
  if (!target) return null;
  return target.parentId ?? target.id;
}

/** "just now", minutes, hours, then the short month and day in the user's locale. */
export function relativeTime(createdAt: number, now: number, locale?: string): string {
  const s = Math.round((now - createdAt) / 1000);
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3600)}h ago`;
  return new Date(createdAt).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

export interface ThreadRow {
  comment: Comment;
  reply: boolean;
}

/** Each top-level comment followed by its replies, both in answer order; a reply whose parent is gone stands alone. */
export function threadRows(comments: readonly Comment[]): ThreadRow[] {
  const ids = new Set(comments.map((c) => c.id));
  const replies = new Map<string, Comment[]>();
  for (const c of comments) {
    if (c.parentId && ids.has(c.parentId)) {
      const list = replies.get(c.parentId) ?? [];
      list.push(c);
      replies.set(c.parentId, list);
    }
  }
  const rows: ThreadRow[] = [];
  for (const c of comments) {
    if (c.parentId && ids.has(c.parentId)) continue;
    rows.push({ comment: c, reply: false });
    for (const r of replies.get(c.id) ?? []) rows.push({ comment: r, reply: true });
  }
  return rows;
}
