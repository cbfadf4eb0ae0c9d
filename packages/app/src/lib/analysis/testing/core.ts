// Runs log text through the real wasm parser core and returns a store, for tests and benchmarks in Node.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ColumnarEventStore, type ParserCoreExports } from '../store/columnar-event-store';

export interface ParserCore extends ParserCoreExports {
  reset(): void;
  alloc(size: number): number;
  dealloc(ptr: number, size: number): void;
  parse(ptr: number, len: number): number;
}

/** The built module; QUELLMIR_PARSER_WASM points elsewhere (a private build folder). */
export const CORE_WASM_PATH =
  (typeof process !== 'undefined' && process.env.QUELLMIR_PARSER_WASM) ||
  fileURLToPath(new URL('../../../../generated/parser_core.wasm', import.meta.url));

export function coreAvailable(): boolean {
  return existsSync(CORE_WASM_PATH);
}

export const CORE_MISSING = `parser core not built (${CORE_WASM_PATH}); build the parser_wasm target`;

let modulePromise: Promise<WebAssembly.Module> | null = null;

/** A fresh core instance (one per store, so tests never share memory). */
export async function loadCore(): Promise<ParserCore> {
  modulePromise ??= WebAssembly.compile(readFileSync(CORE_WASM_PATH));
  const instance = await WebAssembly.instantiate(await modulePromise, {});
  return instance.exports as unknown as ParserCore;
}

/** Copies bytes into the core, parses them and lays a store over the result. */
export function parseInto(core: ParserCore, bytes: Uint8Array): ColumnarEventStore {
  core.reset();
  const ptr = core.alloc(bytes.length);
  if (bytes.length > 0 && ptr === 0) throw new Error('parser core could not reserve input memory');
  new Uint8Array(core.memory.buffer, ptr, bytes.length).set(bytes);
  core.parse(ptr, bytes.length);
  const store = new ColumnarEventStore(core);
  core.dealloc(ptr, bytes.length);
  return store;
}

export async function storeFromText(text: string | Uint8Array): Promise<ColumnarEventStore> {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  return parseInto(await loadCore(), bytes);
}
