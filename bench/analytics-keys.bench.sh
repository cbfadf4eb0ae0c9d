#!/usr/bin/env bash
# The worker's pipeline after its warm-up on every real key of 20 MB and up and on the sample, under Node:
# bytes → report, the time and processor time after the parse, analytics(all), beside the core's parse of
# the same round. With an earlier tree's bundle of this benchmark (its <build-dir>/bench-analytics-keys/
# analytics-keys.bench.mjs, kept with its parser_core.wasm beside it) the two run interleaved, a fresh
# process per round each.
# Usage: bench/analytics-keys.bench.sh <build-dir> [<earlier analytics-keys.bench.mjs>]   (ROUNDS=n, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/analytics-keys.bench.sh <build-dir> [<earlier bundle>]}
earlier=${2:-}
wasm=packages/app/generated/parser_core.wasm
[ -f "$wasm" ] || { echo "analytics-keys bench: $wasm is missing (build the parser_wasm target first)" >&2; exit 1; }
out="$build/bench-analytics-keys"
mkdir -p "$out"
npx rolldown bench/analytics-keys.bench.ts --platform node --format esm --file "$out/analytics-keys.bench.mjs" >/dev/null
cp "$wasm" "$out/parser_core.wasm"
logs=()
for k in ../shared/testdata/real/mplus-df-10.1-dated/*.txt.gz; do
  [ -f "$k" ] && [ "$(gzip -dc "$k" | wc -c)" -ge 20000000 ] && logs+=("$k")
done
[ ${#logs[@]} -gt 0 ] || echo "(the real keys are absent: the sample alone)"
if ls packages/app/public/sample/*.txt.bin >/dev/null 2>&1; then
  gzip -dc packages/app/public/sample/*.txt.bin >"$out/sample.txt"
  logs+=("$out/sample.txt")
fi
[ ${#logs[@]} -gt 0 ] || { echo "analytics-keys bench: no log to run"; exit 0; }
rows="$out/rows.jsonl"
: >"$rows"
for round in $(seq "${ROUNDS:-5}"); do
  for log in "${logs[@]}"; do
    node --max-old-space-size=4096 "$out/analytics-keys.bench.mjs" "$out/parser_core.wasm" this "$log" >>"$rows"
    if [ -n "$earlier" ]; then
      node --max-old-space-size=4096 "$earlier" "$(dirname "$earlier")/parser_core.wasm" earlier "$log" >>"$rows"
    fi
  done
done
node "$out/analytics-keys.bench.mjs" --table "$rows"
