// A worker that only parses: the same parser core, laid out the same way, fed the same pieces, its store
// kept; no analyses. What a worker holds for a log before any analysis of it: the benchmark's memory floor.
import coreUrl from '../../../../../generated/parser_core.wasm?url';
import { ColumnarEventStore } from '../../../analysis/store';
import { instantiateCore, parsePayloadInPieces, prepareCoreInSlices } from '../../../parser';

let store: ColumnarEventStore | null = null;

self.onmessage = async (e: MessageEvent<{ blob: Blob; layoutBytes: number }>) => {
  const core = await instantiateCore(await WebAssembly.compileStreaming(fetch(coreUrl)));
  if (e.data.layoutBytes > 0) await prepareCoreInSlices(core, e.data.layoutBytes, true, async () => true);
  await parsePayloadInPieces(core, e.data.blob, () => {}, () => performance.now());
  store = new ColumnarEventStore(core);
  self.postMessage({ records: store.count });
};
