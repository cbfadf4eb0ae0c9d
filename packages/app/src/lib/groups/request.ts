// The Group Finder's request helper: bearer token, JSON in and out, and every failure as a result.
import { ANSWER_CAPS, GATE_TEXT, errorText, refusalText, type Backend } from '../online/conventions';
import { readAgreement, type Agreement } from './records';

export type ApiResult<T = unknown> =
  | { ok: true; value?: T }
  | { ok: false; error: string; needsHandle?: boolean; agreement?: Agreement };

export type Method = 'GET' | 'POST' | 'PUT' | 'DELETE';

export interface RequestOptions {
  /** A 409 carries a handle or agreement refusal (the Group Finder's own endpoints). */
  conflicts?: boolean;
}

/**
 * One request; `path` may be a function, so a path that cannot be made (an id that would name another
 * path) is a failure like any other and sends nothing.
 */
export async function apiRequest<T = unknown>(
  backend: Backend,
  method: Method,
  path: string | (() => string),
  body?: unknown,
  options: RequestOptions = { conflicts: true },
): Promise<ApiResult<T>> {
  if (!backend.hasApi) return { ok: false, error: GATE_TEXT.noBackend };
  try {
    const at = typeof path === 'string' ? path : path();
    // Throws "signed out" when the session has no token.
    const res = await backend.request(method, at, { bearer: true, json: body });
    if (res.status === 409 && options.conflicts !== false) {
      const data = await backend.refusalJson(res);
      const out: ApiResult<T> = { ok: false, error: refusalText(data) ?? 'conflict' };
      const d = data as { needsHandle?: unknown } | null;
      if (d && d.needsHandle === true) out.needsHandle = true;
      const agreement = readAgreement(data);
      if (agreement) out.agreement = agreement;
      return out;
    }
    if (res.status >= 200 && res.status < 300) {
      if (res.status === 204) {
        void res.body?.cancel().catch(() => {});
        return { ok: true };
      }
      return { ok: true, value: (await backend.readJson(res, `${method} ${at}`, ANSWER_CAPS.groups)) as T };
    }
    return { ok: false, error: refusalText(await backend.refusalJson(res)) ?? `${method} ${at} → ${res.status}` };
  } catch (err) {
    return { ok: false, error: errorText(err) };
  }
}

/** A success whose value passes the reader; an answer of the wrong shape is a failure naming the request. */
export function checked<T>(result: ApiResult, method: Method, path: string, read: (v: unknown) => T | null): ApiResult<T> {
  if (!result.ok) return result;
  const value = read(result.value);
  return value === null ? { ok: false, error: `${method} ${path}: unexpected answer` } : { ok: true, value };
}
