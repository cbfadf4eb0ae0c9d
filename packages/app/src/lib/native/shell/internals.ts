// The object the desktop shell injects into its own top frame; its presence is the desktop test.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface ShellInternals {
  /** With `copies` (2 to 4) a byte answer comes as that many ArrayBuffers of the same bytes. */
  invoke(cmd: string, args?: Record<string, unknown>, body?: Uint8Array | ArrayBuffer, options?: { copies?: number }): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __QUELLMIR_INTERNALS__?: ShellInternals;
  }
}

export const NOT_IN_SHELL = 'not running inside the desktop shell';

/** The injected bridge object, or null in a plain browser (or without a window at all). */
export function shellInternals(): ShellInternals | null {
  if (typeof window === 'undefined' || window === null) return null;
  const internals: unknown = window.__QUELLMIR_INTERNALS__;
  return typeof internals === 'object' && internals !== null ? (internals as ShellInternals) : null;
}

/** Wraps a raw byte answer as a byte array; anything else is a broken answer. */
export function asBytes(answer: unknown, cmd: string): Uint8Array {
  // The tag test also accepts buffers made in another realm.
  if (answer instanceof ArrayBuffer || Object.prototype.toString.call(answer) === '[object ArrayBuffer]') {
    return new Uint8Array(answer as ArrayBuffer);
  }
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  throw `unexpected answer to ${cmd}`;
}
