// A stand-in for the desktop shell's injected bridge object, for tests: records every call, answers from a
// table and fires events on demand.
import type { ShellEvent, ShellInternals, UnlistenFn } from './shell/internals';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
  body: Uint8Array | ArrayBuffer | undefined;
  /** Only on calls that passed options. */
  options?: { copies?: number };
}

type Handler = (e: ShellEvent) => void;
type Reply = { kind: 'value'; value: unknown } | { kind: 'reject'; error: unknown } | { kind: 'fn'; fn: (args: Record<string, unknown> | undefined) => unknown };

export class FakeShell implements ShellInternals {
  readonly calls: RecordedCall[] = [];
  #replies = new Map<string, Reply>();
  #handlers = new Map<string, Set<Handler>>();

  /** Answers `cmd` with a value (or a function of the arguments). */
  answer(cmd: string, value: unknown): this {
    this.#replies.set(cmd, typeof value === 'function' ? { kind: 'fn', fn: value as never } : { kind: 'value', value });
    return this;
  }

  /** Rejects `cmd` with this error (the shell rejects with plain strings). */
  reject(cmd: string, error: unknown): this {
    this.#replies.set(cmd, { kind: 'reject', error });
    return this;
  }

  invoke(cmd: string, args?: Record<string, unknown>, body?: Uint8Array | ArrayBuffer, options?: { copies?: number }): Promise<unknown> {
    this.calls.push(options ? { cmd, args, body, options } : { cmd, args, body });
    const reply = this.#replies.get(cmd);
    if (!reply) return Promise.reject(`unknown command ${cmd}`);
    if (reply.kind === 'reject') return Promise.reject(reply.error);
    if (reply.kind === 'fn') {
      try {
        return Promise.resolve(reply.fn(args));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    return Promise.resolve(reply.value);
  }

  listen(event: string, handler: Handler): Promise<UnlistenFn> {
    let set = this.#handlers.get(event);
    if (!set) this.#handlers.set(event, (set = new Set()));
    const own = (e: ShellEvent) => handler(e);
    set.add(own);
    return Promise.resolve(() => {
      set.delete(own);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.#handlers.get(event) ?? [])]) h({ event, payload });
  }

  listenerCount(event: string): number {
    return this.#handlers.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }
}

const g = globalThis as unknown as { window?: Record<string, unknown> };
let createdWindow = false;

/** Puts a fake shell where the page looks for the real one; in Node a bare `window` object is made. */
export function installFakeShell(shell: FakeShell = new FakeShell()): FakeShell {
  if (g.window === undefined) {
    g.window = {};
    createdWindow = true;
  }
  g.window.__QUELLMIR_INTERNALS__ = shell;
  return shell;
}

export function removeFakeShell(): void {
  if (g.window === undefined) return;
  delete g.window.__QUELLMIR_INTERNALS__;
  if (createdWindow) {
    delete g.window;
    createdWindow = false;
  }
}

/** A bare `window` without the shell object: a plain browser page. */
export function installPlainWindow(): void {
  if (g.window === undefined) {
    g.window = {};
    createdWindow = true;
  }
  delete g.window.__QUELLMIR_INTERNALS__;
}
