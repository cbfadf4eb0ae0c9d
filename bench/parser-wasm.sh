# Sourced by the benchmarks that run the parser core in node: sets `wasm` to the module under the build
# directory (or $QUELLMIR_PARSER_WASM), or stops with a message naming the benchmark.
# Usage: . bench/parser-wasm.sh "<bench name>" "<build-dir>"
wasm=${QUELLMIR_PARSER_WASM:-$(find "$2" -name 'parser_core.wasm' -print -quit 2>/dev/null || true)}
if [ -z "$wasm" ] || [ ! -f "$wasm" ]; then
  echo "$1 bench: no parser_core.wasm under $2 (build the parser_wasm target first)" >&2
  exit 1
fi
