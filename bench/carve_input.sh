#!/usr/bin/env bash
# Prints the path of a >= 1 GB synthetic combat log with several runs and encounters, building it once.
# Uses the project's log generator when present, else repeats the real logs of the shared test data.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${QUELLMIR_BENCH_LOG:-${TMPDIR:-/tmp}/quellmir-bench-1g.txt}
min=$((1024 * 1024 * 1024))
if [ -f "$out" ] && [ "$(stat -c %s "$out")" -ge "$min" ]; then echo "$out"; exit 0; fi
if [ -f tools/loggen/loggen.mjs ] && node tools/loggen/loggen.mjs --seed 1 --size-mb 1100 --out "$out" >&2 \
   && [ "$(stat -c %s "$out")" -ge "$min" ]; then
  echo "$out"; exit 0
fi
real=../shared/testdata/real
if [ ! -d "$real/mplus-df-10.1" ]; then echo "no generator and no shared test data" >&2; exit 1; fi
: > "$out"
while [ "$(stat -c %s "$out")" -lt "$min" ]; do
  for f in "$real"/mplus-df-10.1/*.gz "$real"/raid-manaforge-2026/*.gz; do gzip -dc "$f" >> "$out"; done
done
echo "$out"
