// The unpack worker (a module worker): gunzips logs so the page's own thread stays free meanwhile.
import { gunzipToBlob } from './gunzip';
import type { UnpackAnswer, UnpackRequest } from './messages';

const scope = self as unknown as { postMessage(message: UnpackAnswer): void; onmessage: ((e: MessageEvent) => void) | null };

scope.onmessage = async (e: MessageEvent) => {
  const req = e.data as UnpackRequest;
  if (typeof req !== 'object' || req === null || typeof req.id !== 'number' || !(req.gz instanceof ArrayBuffer)) return;
  try {
    scope.postMessage({ id: req.id, blob: await gunzipToBlob(new Uint8Array(req.gz)) });
  } catch (err) {
    scope.postMessage({ id: req.id, error: err instanceof Error ? err.message : String(err) });
  }
};
