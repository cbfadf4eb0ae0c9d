// Runs one parse in a fresh worker of the page and hands back what the worker measured, the messages'
// digest (every message it posts but progress and the phase timings) and when the report arrived.
interface Split {
  worker: Record<string, unknown>;
  digest: string;
  reportAt: number;
}

async function digestOf(messages: unknown[]): Promise<string> {
  const text = JSON.stringify(messages);
  const hash = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(hash)].slice(0, 8).map((b) => b.toString(16).padStart(2, '0')).join('') + ` ${text.length}`;
}

/**
 * `warmUrl`: a log parsed first in the same worker, so the measured parse finds the code already run; `app`:
 * the warm-up a waiting spare does in the app instead.
 */
async function split(url: string, warmUrl?: string): Promise<Split> {
  const blob = await (await fetch(url)).blob();
  const worker = new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
  try {
    if (warmUrl) {
      const warm = warmUrl === 'app' ? { appWarmUp: true } : await (await fetch(warmUrl)).blob();
      await new Promise<void>((resolve, reject) => {
        worker.onerror = (e) => reject(new Error(e.message));
        worker.onmessage = (e: MessageEvent) => {
          if (e.data.type === 'bench') resolve();
          if (e.data.type === 'error') reject(new Error(JSON.stringify(e.data)));
        };
        worker.postMessage(warm);
      });
    }
    const messages: unknown[] = [];
    let reportAt = 0;
    const measured = await new Promise<Record<string, unknown>>((resolve, reject) => {
      worker.onerror = (e) => reject(new Error(e.message));
      worker.onmessage = (e: MessageEvent) => {
        const m = e.data as { type: string; report?: { phases?: unknown } };
        if (m.type === 'bench') return resolve(m as unknown as Record<string, unknown>);
        if (m.type === 'error') return reject(new Error(JSON.stringify(m)));
        if (m.type === 'progress') return;
        if (m.type === 'report') {
          reportAt = performance.timeOrigin + performance.now();
          delete m.report!.phases;
        }
        messages.push(m);
      };
      worker.postMessage(blob);
    });
    return { worker: measured, digest: await digestOf(messages), reportAt };
  } finally {
    worker.terminate();
  }
}

/** Parse only, then the shared whole-store indexes, each built once and cold: their times. */
async function pieces(url: string): Promise<Record<string, number>> {
  const blob = await (await fetch(url)).blob();
  const worker = new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
  try {
    return await new Promise((resolve, reject) => {
      worker.onerror = (e) => reject(new Error(e.message));
      worker.onmessage = (e: MessageEvent) => {
        if (e.data.type === 'pieces') resolve(e.data.ms);
      };
      worker.postMessage({ pieces: true, blob });
    });
  } finally {
    worker.terminate();
  }
}

Object.assign(globalThis, { split, pieces });
document.title = 'ready';
