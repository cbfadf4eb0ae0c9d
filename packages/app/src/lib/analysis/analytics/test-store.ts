// Builds an event store from log text for tests by running it through the real wasm parser
// core. Every store gets its own core instance, so one test's parse never resets another's store.
import { readFileSync } from 'node:fs';
import { CORE_MISSING, CORE_WASM_PATH, coreAvailable, parseInto, type ParserCore } from '../testing';
import type { ColumnarEventStore } from '../store';

let module: WebAssembly.Module | undefined;

export const usingRealParser = coreAvailable;

export function storeOf(text: string | Uint8Array): ColumnarEventStore {
  if (!coreAvailable()) throw new Error(CORE_MISSING);
  module ??= new WebAssembly.Module(readFileSync(CORE_WASM_PATH));
  const core = new WebAssembly.Instance(module, {}).exports as unknown as ParserCore;
  return parseInto(core, typeof text === 'string' ? new TextEncoder().encode(text) : text);
}
