// The Group Finder's request helper: bearer token, JSON in and out, and every failure as a result.
import { GATE_TEXT, errorText, type Backend } from '../online/conventions';
import { readAgreement, type Agreement } from './records';

export type ApiResult<T = unknown> =
  | { ok: true; value?: T }
  | { ok: false; error: string; needsHandle?: boolean; agreement?: Agreement };

export type Method = 'GET' | 'POST' | 'PUT' | 'DELETE';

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
  backend: Backend,
  method: Method,
  path: string,
  body?: unknown,
  options: RequestOptions = { conflicts: true },
): Promise<ApiResult<T>> {
  if (!backend.hasApi) return { ok: false, error: GATE_TEXT.noBackend };
  try {
    // Throws "signed out" when the session has no token.
    const res = await backend.request(method, path, { bearer: true, json: body });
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
    return { ok: false, error: errorText(err) };
  }
}

/** A success whose value passes the reader; an answer of the wrong shape is a failure naming the request. */
export function checked<T>(result: ApiResult, method: Method, path: string, read: (v: unknown) => T | null): ApiResult<T> {
  if (!result.ok) return result;
  const value = read(result.value);
  return value === null ? { ok: false, error: `${method} ${path}: unexpected answer` } : { ok: true, value };
}
