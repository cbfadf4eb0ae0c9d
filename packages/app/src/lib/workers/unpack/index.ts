// The unpack worker (a module worker): gunzips logs so the page's own thread stays free meanwhile.
import { gunzipToBlob } from './gunzip';
import { inflateMembers, joinPieces, type Member } from './members';
import type { UnpackAnswer } from './messages';

const scope = self as unknown as {
  postMessage(message: UnpackAnswer, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};

scope.onmessage = async (e: MessageEvent) => {
  const req = e.data as Record<string, unknown> | null;
  if (typeof req !== 'object' || req === null || typeof req.id !== 'number') return;
  const id = req.id;
  try {
    if (Array.isArray(req.join) && req.join.every((p) => p instanceof ArrayBuffer)) {
      const joined = joinPieces(req.join as ArrayBuffer[]);
      scope.postMessage({ id, joined }, [joined]);
    } else if (req.gz instanceof ArrayBuffer && Array.isArray(req.members)) {
      const out = await inflateMembers(new Uint8Array(req.gz), req.members as Member[]);
      // The Blob copies the bytes here, beside the other workers, instead of on the page afterwards.
      const blob = new Blob([out as BlobPart]);
      const bytes = out.buffer as ArrayBuffer;
      scope.postMessage({ id, blob, bytes }, [bytes]);
    } else if (req.gz instanceof ArrayBuffer) {
      scope.postMessage({ id, blob: await gunzipToBlob(new Uint8Array(req.gz)) });
    }
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
