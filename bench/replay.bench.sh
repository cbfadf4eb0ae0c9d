#!/usr/bin/env bash
# The replay model: tracks plus builder for every run of a >= 100 MB synthetic log, and every
# ReplayModelView query at 1,000 random moments for every unit of the largest run. Prints min and
# median per run and the per-call median and maximum. Usage: bench/replay.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/replay.bench.sh <build-dir>}
. bench/parser-wasm.sh "replay" "$build"
out="$build/bench-replay"
mkdir -p "$out"
[ -s "$out/synthetic-100.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$out/synthetic-100.txt"
npx --no-install rolldown bench/replay.bench.ts --platform node --format esm --file "$out/replay.bench.mjs" >/dev/null
node --max-old-space-size=6144 "$out/replay.bench.mjs" "$wasm" "$out/synthetic-100.txt"
