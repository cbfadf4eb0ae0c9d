#!/usr/bin/env bash
# Custom-metric evaluation in the parse worker over the largest run of a 100 MB synthetic log.
# Usage: bench/metrics.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/metrics.bench.sh <build-dir>}
. bench/parser-wasm.sh "metrics" "$build"
out="$build/bench-metrics"
mkdir -p "$out"
log="$build/bench-analytics/synthetic-100.txt"
if [ ! -s "$log" ]; then
  log="$out/synthetic-100.txt"
  [ -s "$log" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$log"
fi
npx rolldown bench/metrics.bench.ts --platform node --format esm --file "$out/metrics.bench.mjs" >/dev/null
node --max-old-space-size=4096 "$out/metrics.bench.mjs" "$wasm" "$log"
