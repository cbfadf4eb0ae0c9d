#!/usr/bin/env bash
# Every registered analytic per run and pull plus the removal discoveries, on the 100 MB synthetic log and
# its version-20 twin (time stamps without a year). Usage: bench/removal.bench.sh <build-dir> [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/removal.bench.sh <build-dir> [rounds]}
rounds=${2:-5}
. bench/parser-wasm.sh "removal" "$build"
out="$build/bench-removal"
mkdir -p "$out"
[ -s "$out/synthetic-100.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$out/synthetic-100.txt"
[ -s "$out/synthetic-100-v20.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --header-version 20 --out "$out/synthetic-100-v20.txt"
npx rolldown bench/removal.bench.ts --platform node --format esm --file "$out/removal.bench.mjs" >/dev/null
node --max-old-space-size=6144 "$out/removal.bench.mjs" "$wasm" "$rounds" "$out/synthetic-100.txt" "$out/synthetic-100-v20.txt"
