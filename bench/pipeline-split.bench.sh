#!/usr/bin/env bash
# The parse worker's pipeline after the parse, stage by stage, beside its floor measured in the same
# process: the 100 MB synthetic log and the real raid day (its pulls joined), each in a fresh process; then
# the same in headless Chromium, with the sample.
# Usage: bench/pipeline-split.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/pipeline-split.bench.sh <build-dir>}
. bench/parser-wasm.sh "pipeline split" "$build"
out="$build/bench-worker"
mkdir -p "$out"
log="$out/synthetic-100.txt"
[ -s "$log" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$log"
npx rolldown bench/pipeline-split.bench.ts --platform node --format esm --file "$out/pipeline-split.bench.mjs" >/dev/null
for round in 1 2 3; do
  node --max-old-space-size=4096 "$out/pipeline-split.bench.mjs" "$wasm" "$log"
  raid=../shared/testdata/real/raid-manaforge-2026
  if ls "$raid"/*.log.gz >/dev/null 2>&1; then
    node --max-old-space-size=4096 "$out/pipeline-split.bench.mjs" "$wasm" "$raid"/*.log.gz
  elif [ "$round" = 1 ]; then
    echo "(real raid day skipped: $raid is absent)"
  fi
done
# The same stages in headless Chromium, in a fresh module worker per parse: the sample, the synthetic log and
# the raid day (when present).
set -- "$log"
if ls packages/app/public/sample/*.txt.bin >/dev/null 2>&1; then
  gzip -dc packages/app/public/sample/*.txt.bin > "$out/sample.txt"
  set -- "$out/sample.txt" "$@"
else
  echo "(sample skipped: packages/app/public/sample has no log; make build makes it)"
fi
ls "$raid"/*.log.gz >/dev/null 2>&1 && set -- "$@" "$raid"
ROUNDS=${ROUNDS:-3} node bench/pipeline-split.chromium.mjs "$out" "$wasm" "$@"
# The sample again after the warm-up a waiting spare does in the app before the click.
if [ -s "$out/sample.txt" ]; then
  WARM=app ROUNDS=${ROUNDS:-3} node bench/pipeline-split.chromium.mjs "$out" "$wasm" "$out/sample.txt"
fi

