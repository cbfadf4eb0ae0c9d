// The unpack worker (a module worker): gunzips logs so the page's own thread stays free meanwhile.
import { gunzipToBlob } from './gunzip';
import { inflateMembers, type Member } from './members';
import type { UnpackAnswer } from './messages';

const scope = self as unknown as {
  postMessage(message: UnpackAnswer, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};

/** Copies of unpacked members whose Blob is still to be made, by request id. */
const kept = new Map<number, Uint8Array>();

scope.onmessage = async (e: MessageEvent) => {
  const req = e.data as Record<string, unknown> | null;
  if (typeof req !== 'object' || req === null || typeof req.id !== 'number') return;
  const id = req.id;
  try {
    if (req.makeBlob === true) {
      const keep = kept.get(id);
      kept.delete(id);
      if (keep) scope.postMessage({ id, blob: new Blob([keep as BlobPart]) });
      else scope.postMessage({ id, error: 'log could not be unpacked: no such part' });
    } else if (req.gz instanceof ArrayBuffer && Array.isArray(req.members)) {
      const out = await inflateMembers(new Uint8Array(req.gz), req.members as Member[]);
      // The bytes go first, so the parse can start. Putting bytes into the browser's Blob store is slow
      // and slows the parse's own read of its bytes, so the Blob is made from a copy when asked, later.
      kept.set(id, out.slice());
      const bytes = out.buffer as ArrayBuffer;
      scope.postMessage({ id, bytes }, [bytes]);
    } else if (req.gz instanceof ArrayBuffer) {
      scope.postMessage({ id, blob: await gunzipToBlob(new Uint8Array(req.gz)) });
    }
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
