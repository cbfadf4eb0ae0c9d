// The parser core for tests and benchmarks in Node: the built module, one fresh instance per call.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { CoreExports } from './core';

/** The built module; QUELLMIR_PARSER_WASM points elsewhere (a private build folder). */
export const CORE_WASM_PATH =
  (typeof process !== 'undefined' && process.env.QUELLMIR_PARSER_WASM) ||
  fileURLToPath(new URL('../../../generated/parser_core.wasm', import.meta.url));

export function coreAvailable(): boolean {
  return existsSync(CORE_WASM_PATH);
}

export const CORE_MISSING = `parser core not built (${CORE_WASM_PATH}); build the parser_wasm target`;

let compiled: WebAssembly.Module | null = null;

export function coreModule(): WebAssembly.Module {
  if (!coreAvailable()) throw new Error(CORE_MISSING);
  compiled ??= new WebAssembly.Module(readFileSync(CORE_WASM_PATH));
  return compiled;
}

/** A fresh core instance, so tests never share memory. */
export function loadCore(): CoreExports {
  return new WebAssembly.Instance(coreModule(), {}).exports as unknown as CoreExports;
}
