// Posts one parse's removal discoveries to the backend, which the curators use to extend the bundle.
import type { RemovalDiscovery } from '../analysis/discoveries';

export const DISCOVERIES_PATH = '/api/removal-discoveries';

export type UploadResult =
  | { sent: false; error?: string }
  | { sent: true; promoted: number; bundleVersion: unknown };

export interface UploadRequest {
  /** The API base; empty switches uploading off. */
  apiBase: string;
  fetch: typeof fetch;
  runId: string;
  discoveries: readonly RemovalDiscovery[];
  appVersion: string;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Never throws: failures end in an unsent result, nothing is retried or queued. */
export async function uploadDiscoveries(req: UploadRequest): Promise<UploadResult> {
  if (req.discoveries.length === 0 || !req.apiBase) return { sent: false };
  try {
    const res = await req.fetch(`${req.apiBase}${DISCOVERIES_PATH}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ runId: req.runId, discoveries: req.discoveries, appVersion: req.appVersion }),
    });
    if (!res.ok) return { sent: false, error: `HTTP ${res.status}` };
    const body = (await res.json()) as { promoted?: unknown; bundleVersion?: unknown } | null;
    const promoted = Array.isArray(body?.promoted) ? body.promoted.length : 0;
    return { sent: true, promoted, bundleVersion: body?.bundleVersion ?? null };
  } catch (err) {
    return { sent: false, error: messageOf(err) };
  }
}
