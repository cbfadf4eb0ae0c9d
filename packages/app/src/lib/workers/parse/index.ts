// The parse worker (a module worker): holds the parser core and the last parsed log.
import coreUrl from '../../../../generated/parser_core.wasm?url';
import { createRegistry } from '../../analysis/analytics';
import { EMBEDDED_MECHANICS, loadMechanicsBundle } from '../../analysis/mechanics';
import type { FromWorker } from '../messages';
import { API_BASE, MECHANICS_TIMEOUT_MS } from './config';
import { defaultExtensions } from './extensions';
import { ParseWorker, WARM_UP_SETTLE_MS } from './handler';
import { instantiateCore, type CoreExports } from '../../parser';

let module: Promise<WebAssembly.Module> | null = null;

async function loadCore(): Promise<CoreExports> {
  module ??= (async () => {
    const res = await fetch(coreUrl);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return WebAssembly.compile(await res.arrayBuffer());
  })().catch((err: unknown) => {
    module = null;
    throw err;
  });
  return instantiateCore(await module);
}

async function loadBundle() {
  if (!API_BASE) return EMBEDDED_MECHANICS;
  const loaded = await loadMechanicsBundle({ apiBase: API_BASE, signal: AbortSignal.timeout(MECHANICS_TIMEOUT_MS) });
  return loaded.bundle;
}

const scope = self as unknown as { postMessage(message: FromWorker): void; onmessage: ((e: MessageEvent) => void) | null };
const worker = new ParseWorker(
  { loadCore, loadBundle, registry: createRegistry(), extensions: defaultExtensions, settleMs: WARM_UP_SETTLE_MS },
  (message) => scope.postMessage(message),
);
scope.onmessage = (e) => void worker.handle(e.data);
// Compiling the core and building the spell table before the first parse arrives hides them behind the
// page's own work (the table is built while the core is fetched); a failure here is tried again, and
// reported, by that parse.
worker.state.core().catch(() => {});
worker.state.spellTable().catch(() => {});
