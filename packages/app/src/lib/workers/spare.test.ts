import { describe, expect, it } from 'vitest';
import { ParseWorkerClient } from './ParseWorkerClient';
import { ScriptedWorker } from './fakes';
import { SpareParseWorker } from './spare';

function spareOf() {
  const made: ScriptedWorker[] = [];
  const spare = new SpareParseWorker(() => {
    const w = new ScriptedWorker();
    made.push(w);
    return w;
  });
  return { spare, made };
}

describe('spare parse worker', () => {
  it('starts one worker however often asked, and hands it over once', () => {
    const { spare, made } = spareOf();
    spare.start();
    spare.start();
    expect(made).toHaveLength(1);
    expect(spare.take()).toBe(made[0]);
    expect(spare.take()).toBeNull();
    expect(made[0].terminated).toBe(false);
    // Taken, it is the owner's: ending the spare leaves it running, and a new start makes a new one.
    spare.end();
    expect(made[0].terminated).toBe(false);
    spare.start();
    expect(made).toHaveLength(2);
  });

  it.each([
    ['no size', undefined, { type: 'warmUp' }],
    ['a size of 0', 0, { type: 'warmUp' }],
    ['NaN', Number.NaN, { type: 'warmUp' }],
    ['a log size', 80_000_000, { type: 'warmUp', layoutBytes: 80_000_000 }],
  ])('asks for the warm-up with %s to lay out for', (_name, bytes, sent) => {
    const { spare, made } = spareOf();
    spare.start(bytes);
    expect(made[0].received).toEqual([sent]);
  });

  it('asks the worker it starts for its warm-up once, and a worker that cannot take the request still waits', () => {
    const { spare, made } = spareOf();
    spare.start();
    spare.start(1000);
    expect(made[0].received).toEqual([{ type: 'warmUp' }]);
    const refusing = new SpareParseWorker(() => {
      const w = new ScriptedWorker();
      w.postMessage = () => {
        throw new Error('DataCloneError');
      };
      return w;
    });
    refusing.start();
    expect(refusing.waiting).toBe(true);
  });

  it.each([
    ['fails to load', (w: ScriptedWorker) => w.onerror?.({ message: 'boom', preventDefault() {} } as ErrorEvent)],
    ['sends a message that cannot be read', (w: ScriptedWorker) => w.onmessageerror?.({} as MessageEvent)],
  ])('drops and ends a spare that %s while it waits, so no client is handed a dead worker', (_name, fail) => {
    const { spare, made } = spareOf();
    spare.start();
    fail(made[0]);
    expect(made[0].terminated).toBe(true);
    expect(spare.waiting).toBe(false);
    expect(spare.take()).toBeNull();
  });

  it('makes none when the worker cannot be made, and tries again on the next start', () => {
    let fail = true;
    const spare = new SpareParseWorker(() => {
      if (fail) throw new Error('no workers here');
      return new ScriptedWorker();
    });
    expect(() => spare.start()).not.toThrow();
    expect(spare.take()).toBeNull();
    fail = false;
    spare.start();
    expect(spare.take()).toBeInstanceOf(ScriptedWorker);
  });

  it('ends a waiting spare', () => {
    const { spare, made } = spareOf();
    spare.start();
    spare.end();
    expect(made[0].terminated).toBe(true);
    expect(spare.take()).toBeNull();
  });

  it('hands over a worker whose failures reach its new client, not the spare', async () => {
    const { spare, made } = spareOf();
    spare.start();
    const client = new ParseWorkerClient(spare.take() ?? undefined);
    const parse = client.parse(new ArrayBuffer(4));
    expect(made[0].received.map((m) => m.type)).toEqual(['warmUp', 'parse']);
    made[0].onerror?.({ message: 'boom', preventDefault() {} } as ErrorEvent);
    await expect(parse).rejects.toThrow('parse worker failed: boom');
    expect(client.dead).toBe(true);
    // The spare no longer knows it: a new start makes a fresh worker.
    spare.start();
    expect(made).toHaveLength(2);
    expect(made[1].terminated).toBe(false);
  });
});
