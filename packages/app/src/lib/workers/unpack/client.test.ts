import { describe, expect, it } from 'vitest';
import { gunzipOffThread, type UnpackWorkerLike } from './client';
import type { UnpackAnswer, UnpackRequest } from './messages';

async function gzip(text: string): Promise<Uint8Array> {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('gzip') as unknown as TransformStream<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

type Behaviour = (req: UnpackRequest, w: FakeWorker) => void;

class FakeWorker implements UnpackWorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  sent: UnpackRequest[] = [];
  constructor(readonly behave: Behaviour) {}
  postMessage(message: UnpackRequest): void {
    this.sent.push(message);
    queueMicrotask(() => this.behave(message, this));
  }
  answer(a: UnpackAnswer): void {
    this.onmessage?.({ data: a } as MessageEvent);
  }
  terminate(): void {
    this.terminated = true;
  }
}

describe('gunzipOffThread', () => {
  const LOG = 'COMBAT_LOG_VERSION,22\n'.repeat(5000);

  it('answers the Blob the worker made, leaves the caller its bytes and ends the worker', async () => {
    const gz = await gzip(LOG);
    const blob = new Blob(['unpacked']);
    const w = new FakeWorker((req, self) => self.answer({ id: req.id, blob }));
    await expect(gunzipOffThread(gz, () => w)).resolves.toBe(blob);
    expect(gz.byteLength).toBeGreaterThan(0); // a copy went over, not the caller's buffer
    expect(new Uint8Array((w.sent[0] as { gz: ArrayBuffer }).gz)).toEqual(gz);
    expect(w.terminated).toBe(true);
  });

  it('passes on the worker’s failure text and ends the worker', async () => {
    const w = new FakeWorker((req, self) => self.answer({ id: req.id, error: 'log could not be unpacked: bad header' }));
    await expect(gunzipOffThread(new Uint8Array([1, 2, 3]), () => w)).rejects.toThrow('log could not be unpacked: bad header');
    expect(w.terminated).toBe(true);
  });

  it.each<[string, () => UnpackWorkerLike | null]>([
    ['no worker can be made', () => null],
    ['making the worker throws', () => {
      throw new Error('blocked');
    }],
    ['the worker fails to start', () => new FakeWorker((_, self) => self.onerror?.({ message: 'load failed', preventDefault() {} } as ErrorEvent))],
    ['the worker cannot take the message', () => {
      const w = new FakeWorker(() => {});
      w.postMessage = () => {
        throw new Error('DataCloneError');
      };
      return w;
    }],
  ])('unpacks on this thread when %s', async (_, create) => {
    const blob = await gunzipOffThread(await gzip(LOG), create);
    expect(await blob.text()).toBe(LOG);
  });

  it('still rejects broken bytes clearly when it unpacks on this thread', async () => {
    await expect(gunzipOffThread(new TextEncoder().encode('not gzip'), () => null)).rejects.toThrow(/^log could not be unpacked: /);
  });
});
