// What the app's spare worker does to the parser core before a log comes, for the pieces benchmark's child:
// the warm-up log as the worker makes it, the core's warm-up parse, and the layout of its memory.
// Bundled by parser-pieces.bench.mjs.
export { EMBEDDED_MECHANICS } from '../packages/app/src/lib/analysis/mechanics';
export { WARM_UP_ROUNDS } from '../packages/app/src/lib/workers/parse/handler';
export { WARM_UP_LOG_BYTES, warmUpLog } from '../packages/app/src/lib/workers/parse/warm-up-log';
export { prepareCore, warmUpCore } from '../packages/app/src/lib/parser';
