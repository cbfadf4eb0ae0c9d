// Runs log text through the real wasm parser core and lays a store over it, for tests and benchmarks.
import { parseBytes, type CoreExports } from '../../parser';
import { loadCore } from '../../parser/testing';
import { ColumnarEventStore } from '../store/columnar-event-store';

export { CORE_MISSING, CORE_WASM_PATH, coreAvailable, loadCore } from '../../parser/testing';

/** Parses bytes in the given core and lays a store over the result. */
export function parseInto(core: CoreExports, bytes: Uint8Array): ColumnarEventStore {
  parseBytes(core, bytes);
  return new ColumnarEventStore(core);
}

/** A store over the text, in a core of its own, so one test's parse never resets another's store. */
export function storeOf(text: string | Uint8Array): ColumnarEventStore {
  return parseInto(loadCore(), typeof text === 'string' ? new TextEncoder().encode(text) : text);
}

export async function storeFromText(text: string | Uint8Array): Promise<ColumnarEventStore> {
  return storeOf(text);
}
