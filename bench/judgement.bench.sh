#!/usr/bin/env bash
# Interrupt priority and accountability, avoidable damage and clutch plays per run and per pull, and
# every registered analytic, on a >= 100 MB synthetic log and its version-20 twin (time stamps
# without a year). Prints min and median of several rounds. Usage: bench/judgement.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/judgement.bench.sh <build-dir>}
. bench/parser-wasm.sh "judgement" "$build"
out="$build/bench-judgement"
mkdir -p "$out"
[ -s "$out/synthetic-100.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$out/synthetic-100.txt"
[ -s "$out/synthetic-100-v20.txt" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --header-version 20 --out "$out/synthetic-100-v20.txt"
npx --no-install rolldown bench/judgement.bench.ts --platform node --format esm --file "$out/judgement.bench.mjs" >/dev/null
node --max-old-space-size=6144 "$out/judgement.bench.mjs" "$wasm" "$out/synthetic-100.txt" "$out/synthetic-100-v20.txt"
