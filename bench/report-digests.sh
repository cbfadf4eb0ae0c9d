#!/usr/bin/env bash
# Digests of the worker's summary, report and discoveries for every real log; the same on two trees means a
# change left every result as it was. Usage: bench/report-digests.sh [build-dir]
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
