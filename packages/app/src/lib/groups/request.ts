// The Group Finder's request helper: bearer token, JSON in and out, and every failure as a result.
import { readAgreement, type Agreement } from './records';

export type ApiResult<T = unknown> =
  | { ok: true; value?: T }
  | { ok: false; error: string; needsHandle?: boolean; agreement?: Agreement };

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface ApiContext {
  /** The API base; empty means no backend. */
  base(): string;
  /** The session's access token (refreshed as needed), or null when signed out. */
  getAccessToken(): Promise<string | null>;
  fetch: FetchLike;
}

export type Method = 'GET' | 'POST' | 'PUT' | 'DELETE';

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

async function bodyOf(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

function errorField(body: unknown): string | undefined {
  if (typeof body !== 'object' || body === null) return undefined;
  const e = (body as { error?: unknown }).error;
  return typeof e === 'string' && e !== '' ? e : undefined;
}

export interface RequestOptions {
  /** A 409 carries a handle or agreement refusal (the Group Finder's own endpoints). */
  conflicts?: boolean;
}

export async function apiRequest<T = unknown>(
  ctx: ApiContext,
  method: Method,
  path: string,
  body?: unknown,
  options: RequestOptions = { conflicts: true },
): Promise<ApiResult<T>> {
  const base = trimBase(ctx.base());
  if (base === '') return { ok: false, error: 'no backend configured' };
  try {
    const token = await ctx.getAccessToken();
    if (!token) return { ok: false, error: 'signed out' };
    const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
    const init: RequestInit = { method, headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const res = await ctx.fetch(base + path, init);
    if (res.status === 409 && options.conflicts !== false) {
      const data = await bodyOf(res);
      const out: ApiResult<T> = { ok: false, error: errorField(data) ?? 'conflict' };
      const d = data as { needsHandle?: unknown };
      if (d && d.needsHandle === true) out.needsHandle = true;
      const agreement = readAgreement(data);
      if (agreement) out.agreement = agreement;
      return out;
    }
    if (res.status >= 200 && res.status < 300) {
      if (res.status === 204) return { ok: true };
      return { ok: true, value: (await res.json()) as T };
    }
    return { ok: false, error: errorField(await bodyOf(res)) ?? `${method} ${path} → ${res.status}` };
  } catch (err) {
    return { ok: false, error: messageOf(err) };
  }
}

/** A success whose value passes the reader; an answer of the wrong shape is a failure naming the request. */
export function checked<T>(result: ApiResult, method: Method, path: string, read: (v: unknown) => T | null): ApiResult<T> {
  if (!result.ok) return result;
  const value = read(result.value);
  return value === null ? { ok: false, error: `${method} ${path}: unexpected answer` } : { ok: true, value };
}
