#!/usr/bin/env bash
# End-to-end parse + analytics of a ≥100 MB synthetic log and of the real raid day (its pulls concatenated)
# through the real parse worker in headless Chromium, from file bytes to the report message, on the app's road
# (the spare worker warmed up before the drop) and on a cold worker beside it; prints time
# beside reading the same bytes alone, and peak memory with its parts (wasm memory, JS heaps, the rest) beside
# the floor the parser core forces (the log in its memory and the store at its column widths).
# Usage: bench/worker.bench.sh <build-dir>
# Before and after: PROBE_SITE_BEFORE=<a copy of <build-dir>/bench-worker/probe from a run on the earlier tree> runs that
# build interleaved with this one and prints both, side by side (ROAD_IDS=first keeps the run short).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/worker.bench.sh <build-dir>}
if [ ! -f packages/app/generated/parser_core.wasm ]; then
  echo "worker bench: packages/app/generated/parser_core.wasm is missing (build the parser_wasm target first)" >&2
  exit 1
fi
out="$build/bench-worker"
mkdir -p "$out"
log="$out/synthetic-100.txt"
[ -s "$log" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$log"
# The real keys of 20 MB and up (a single key is the log players open most) and the sample.
real=../shared/testdata/real
keys=()
for k in "$real"/mplus-df-10.1-dated/*.txt.gz; do
  [ -f "$k" ] && [ "$(gzip -dc "$k" | wc -c)" -ge 20000000 ] && keys+=("$k")
done
sample=()
if ls packages/app/public/sample/*.txt.bin >/dev/null 2>&1; then
  gzip -dc packages/app/public/sample/*.txt.bin >"$out/sample.txt"
  sample=("$out/sample.txt")
fi
node bench/worker.bench.mjs "$out" "$log" "$real"/raid-manaforge-2026 "${keys[@]}" "${sample[@]}"
