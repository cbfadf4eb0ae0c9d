// The pack worker (a module worker): cuts and gzips a carved run's sub-log beside its parse, off the page's thread.
import type { PackAnswer, PackRequest } from './messages';
import { packCarvedRunLog } from './pack';

const scope = self as unknown as {
  postMessage(message: PackAnswer, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};

scope.onmessage = async (e: MessageEvent) => {
  const req = e.data as PackRequest;
  if (typeof req !== 'object' || req === null || typeof req.id !== 'number') return;
  try {
    const log = req.log;
    if (!(log instanceof ArrayBuffer) && !(log instanceof Blob)) throw new Error('pack: the request holds no log');
    const bytes = new Uint8Array(log instanceof ArrayBuffer ? log : await log.arrayBuffer());
    const { count, gz } = await packCarvedRunLog(bytes);
    // The gzip's own buffer goes back whole, without a copy, when it holds nothing else.
    const buffer = gz === null ? null : gz.byteOffset === 0 && gz.byteLength === gz.buffer.byteLength ? (gz.buffer as ArrayBuffer) : gz.slice().buffer;
    scope.postMessage({ id: req.id, count, gz: buffer }, buffer ? [buffer] : []);
  } catch (err) {
    scope.postMessage({ id: req.id, error: err instanceof Error ? err.message || err.name : String(err) });
  }
};
