// What the main thread does with each parse's removal discoveries: record them locally, then upload them
// without waiting for or showing the answer.
import type { RemovalDiscovery } from '../analysis/discoveries';
import { recordDiscoveries, type DiscoveryStorage } from './store';
import { uploadDiscoveries, type UploadResult } from './upload';

export * from './store';
export * from './upload';

export interface DiscoveryHookOptions {
  storage: DiscoveryStorage | null;
  apiBase: string;
  fetch: typeof fetch;
  appVersion: string;
  now: () => number;
  /**
   * The user's sharing choice, read at each parse: nothing leaves the machine unless sharing is allowed,
   * and with `anonymize` the player name each discovery was seen on stays behind.
   */
  sharing: () => { allowed: boolean; anonymize: boolean };
  /** Sees each upload's result; the app itself ignores it. */
  onUploaded?: (result: UploadResult) => void;
}

export function discoveryHook(o: DiscoveryHookOptions): (runId: string, discoveries: RemovalDiscovery[]) => void {
  return (runId, discoveries) => {
    // An empty list is neither stored nor uploaded.
    if (discoveries.length === 0) return;
    recordDiscoveries(o.storage, discoveries, o.now());
    const sharing = o.sharing();
    if (!sharing.allowed) return;
    const sent = sharing.anonymize ? discoveries.map((d) => ({ ...d, sampleSource: '' })) : discoveries;
    void uploadDiscoveries({ apiBase: o.apiBase, fetch: o.fetch, runId, discoveries: sent, appVersion: o.appVersion }).then(o.onUploaded);
  };
}

/** Local storage where the page may use it. */
export function browserStorage(): DiscoveryStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
