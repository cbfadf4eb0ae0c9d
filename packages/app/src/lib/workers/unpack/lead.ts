// The unpack worker's side of its requests, apart from the worker's own message wiring so it runs anywhere.
import { joinBytes } from './download-body';
import { gunzipToBlob } from './gunzip';
import { inflateMembers, type Member } from './members';
import type { FeedNews, UnpackAnswer } from './messages';
import { unpackLog, type ChunkSource, type UnpackedLog, type UnpackWorkerLike } from './split';

export type Post<M> = (message: M, transfer?: Transferable[]) => void;

/** Answers unpack requests through `post`; each answerer keeps its own copies, as request ids are its caller's. */
export function answerer(post: Post<UnpackAnswer>): (req: Record<string, unknown>) => Promise<void> {
  /** Copies of unpacked members whose Blob is still to be made, by request id. */
  const kept = new Map<number, Uint8Array>();
  return async (req) => {
    const id = req.id as number;
    try {
      if (req.makeBlob === true) {
        const keep = kept.get(id);
        kept.delete(id);
        if (keep) post({ id, blob: new Blob([keep as BlobPart]) });
        else post({ id, error: 'log could not be unpacked: no such part' });
      } else if (req.gz instanceof ArrayBuffer && Array.isArray(req.members)) {
        const out = await inflateMembers(new Uint8Array(req.gz), req.members as Member[]);
        // The bytes go first, so the parse can start. Putting bytes into the browser's Blob store is slow
        // and slows the parse's own read of its bytes, so the Blob is made from a copy when asked, later.
        kept.set(id, out.slice());
        const bytes = out.buffer as ArrayBuffer;
        post({ id, bytes }, [bytes]);
      } else if (req.gz instanceof ArrayBuffer) {
        post({ id, blob: await gunzipToBlob(new Uint8Array(req.gz)) });
      }
    } catch (err) {
      post({ id, error: messageOf(err) });
    }
  };
}

export function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * This thread as one of the unpackers, answering through the same code as a request from outside, once `after`
 * has settled: an inflate runs as one unbroken chain of microtasks, which would hold up taking the file's next chunks.
 */
function ownUnpacker(after: Promise<unknown>): UnpackWorkerLike {
  let live = true;
  const w: UnpackWorkerLike = {
    onmessage: null,
    postMessage: (m) => void after.then(() => answer(m as unknown as Record<string, unknown>)),
    terminate: () => void (live = false),
  };
  const answer = answerer((m) => {
    if (live) w.onmessage?.({ data: m } as MessageEvent);
  });
  return w;
}

/**
 * Unpacks a file as `unpackLog` does, fed its chunks as they arrive, among the `peers` and this thread, and tells
 * `post` the likely size and then the pieces (see `FeedNews`). Resolves to the unpacked log, whose Blobs the
 * caller asks for later.
 */
export function leadUnpack(id: number, bytes: Promise<Uint8Array>, chunks: ChunkSource, peers: UnpackWorkerLike[], post: Post<FeedNews>): Promise<UnpackedLog> {
  // This thread inflates last in turn, and only once the file is all here.
  const read = bytes.then(
    () => {},
    () => {},
  );
  let made = 0;
  const create = () => (made < peers.length ? peers[made++] : ownUnpacker(read));
  const log = unpackLog(bytes, create, peers.length + 1, chunks, (guess, first) => {
    const copy = first?.slice().buffer;
    post(copy ? { id, guess, first: copy } : { id, guess }, copy ? [copy] : []);
  });
  log.then(
    (l) => post({ id, pieces: l.pieces }, l.pieces ?? []),
    (err) => post({ id, error: messageOf(err) }),
  );
  return log;
}

/** Another unpack worker, reached through a port the page made between the two. */
function peerOver(port: MessagePort): UnpackWorkerLike {
  const w: UnpackWorkerLike = {
    onmessage: null,
    postMessage: (m, t) => port.postMessage(m, t),
    terminate: () => port.close(),
  };
  port.onmessage = (e) => w.onmessage?.(e);
  return w;
}

/** A worker's global scope, as far as it is used here. */
export interface WorkerScope {
  postMessage: Post<UnpackAnswer | FeedNews>;
  onmessage: ((e: MessageEvent) => void) | null;
}

/** Makes `scope` an unpack worker: it answers the page's requests, a peer's over their port, and a file fed to it. */
export function serveUnpack(scope: WorkerScope): void {
  const answerPage = answerer((m, t) => scope.postMessage(m, t ?? []));
  let feed: { id: number; log: Promise<UnpackedLog>; chunk(c: Uint8Array, total: number): void; end(): void; fail(): void } | null = null;
  scope.onmessage = (e: MessageEvent) => {
    const req = e.data as Record<string, unknown> | null;
    if (typeof req !== 'object' || req === null || typeof req.id !== 'number') return;
    const id = req.id;
    if (req.peer instanceof MessagePort) {
      // Requests from the worker fed a file, answered to it.
      const port = req.peer;
      const answer = answerer((m, t) => port.postMessage(m, t ?? []));
      port.onmessage = (m) => {
        if (typeof m.data === 'object' && m.data !== null && typeof m.data.id === 'number') void answer(m.data);
      };
    } else if (req.feed === true && Array.isArray(req.peers)) {
      const peers = req.peers.filter((p): p is MessagePort => p instanceof MessagePort).map(peerOver);
      const got: Uint8Array[] = [];
      let take: ((chunk: Uint8Array, total?: number) => void) | null = null;
      let end: ((gz: Uint8Array) => void) | null = null;
      let fail: ((err: Error) => void) | null = null;
      const bytes = new Promise<Uint8Array>((ok, no) => ((end = ok), (fail = no)));
      const log = leadUnpack(id, bytes, (t) => (take = t), peers, (m, t) => scope.postMessage(m, t ?? []));
      log.catch(() => {});
      feed = {
        id,
        log,
        chunk: (c, total) => (got.push(c), take?.(c, total)),
        end: () => end?.(joinBytes(got)),
        fail: () => fail?.(new Error('download failed')),
      };
    } else if (feed?.id === id && req.chunk instanceof Uint8Array) {
      feed.chunk(req.chunk, typeof req.total === 'number' ? req.total : 0);
    } else if (feed?.id === id && req.end === true) {
      feed.end();
    } else if (feed?.id === id && req.fail === true) {
      feed.fail();
    } else if (req.parts === true) {
      const log = feed?.id === id ? feed.log : null;
      if (!log) return scope.postMessage({ id, error: 'log could not be unpacked: no such file' });
      // A File asked for is made here: making one waits on the browser's Blob store, and the page's
      // thread has better things to do then.
      const name = typeof req.name === 'string' ? req.name : null;
      const type = typeof req.type === 'string' ? req.type : '';
      log
        .then((l) => l.parts())
        .then(
          (parts) => scope.postMessage({ id, parts: name === null ? parts : [new File(parts, name, { type })] }),
          (err) => scope.postMessage({ id, error: messageOf(err) }),
        );
    } else void answerPage(req);
  };
}
