#!/usr/bin/env bash
# Digests of the worker's summary, report, discoveries and replay models for every real log and a 20 MB generated one; the
# same on two trees means a change left every result as it was. Usage: bench/report-digests.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
wasm=packages/app/generated/parser_core.wasm
[ -f "$wasm" ] || { echo "report digests: $wasm is missing (build the parser_wasm target first)" >&2; exit 1; }
real=../shared/testdata/real
[ -d "$real" ] || { echo "report digests: the real logs are absent ($real)"; exit 0; }
out="$build/bench-digests"
mkdir -p "$out"
npx rolldown bench/report-digests.ts --platform node --format esm --file "$out/report-digests.mjs" >/dev/null
node --max-old-space-size=4096 "$out/report-digests.mjs" "$wasm" "$real"
# A generated log too: its many runs and hundreds of players reach paths the real logs do not.
gen="$out/generated"
mkdir -p "$gen/loggen"
[ -s "$gen/loggen/seed7-20mb.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 20 --out "$gen/loggen/seed7-20mb.txt" >/dev/null
node --max-old-space-size=4096 "$out/report-digests.mjs" "$wasm" "$gen"
