#!/usr/bin/env bash
# All registered analytics over synthetic logs of 25, 50 and 100 MB, and over a 100 MB one of log
# version 20 (time stamps without a year); prints the times.
# Usage: bench/analytics.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/analytics.bench.sh <build-dir>}
. bench/parser-wasm.sh "analytics" "$build"
out="$build/bench-analytics"
mkdir -p "$out"
for mb in 25 50 100; do
  log="$out/synthetic-$mb.txt"
  [ -s "$log" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb "$mb" --out "$log"
done
v20="$out/synthetic-100-v20.txt"
[ -s "$v20" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --header-version 20 --out "$v20"
npx rolldown bench/analytics.bench.ts --platform node --format esm --file "$out/analytics.bench.mjs" >/dev/null
node --max-old-space-size=4096 "$out/analytics.bench.mjs" "$wasm" "$out/synthetic-25.txt" "$out/synthetic-50.txt" "$out/synthetic-100.txt" "$v20"
