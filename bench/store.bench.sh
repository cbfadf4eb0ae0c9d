#!/usr/bin/env bash
# Event store, segmentation and run detection over a >= 100 MB log, in Node. Usage: store.bench.sh <build-dir> [log]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
log=${2:-${QUELLMIR_BENCH_LOG:-}}
wasm=${QUELLMIR_PARSER_WASM:-packages/app/generated/parser_core.wasm}
[ -f "$wasm" ] || { echo "store bench: $wasm missing (build the parser_wasm target)"; exit 1; }
mkdir -p "$build"
npx --no-install rolldown bench/store-bench.ts --platform node --format esm --file "$build/store-bench.mjs" >/dev/null
node --max-old-space-size=4096 "$build/store-bench.mjs" "$wasm" ${log:+"$log"}
