#!/usr/bin/env bash
# Parser throughput, native and wasm (Node), on a >= 100 MB synthetic log and on any logs
# given after the build folder (plain or .gz). Prints figures; never fails on them.
# Usage: bench/parser.bench.sh [build-dir] [log ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shift || true
bin=$build/bench/parser_bench
wasm=$build/parser/parser_core.wasm
[ -f "$wasm" ] || wasm=packages/app/generated/parser_core.wasm
[ -x "$bin" ] || { echo "parser_bench not built in $build"; exit 1; }

logs=("$@")
if [ ${#logs[@]} -eq 0 ]; then
  mkdir -p build/bench-data
  log=build/bench-data/parser-100mb.txt
  if [ ! -s "$log" ]; then
    if [ -f tools/loggen/loggen.mjs ]; then
      node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$log"
    else
      # stand-in until the generator exists: repeat the parser's own mixed fixture
      fixture=parser/tests/fixtures/mixed.txt
      : > "$log"
      while [ "$(stat -c %s "$log")" -lt 100000000 ]; do
        for _ in $(seq 200); do cat "$fixture"; done >> "$log"
      done
    fi
  fi
  logs=("$log")
fi

# BEFORE=<another build folder> (a build of the code before a change): its first and warm figures
# are printed beside this build's, in turns, so both meet the same load.
if [ -n "${BEFORE:-}" ]; then
  [ -x "$BEFORE/bench/parser_bench" ] && [ -f "$BEFORE/parser/parser_core.wasm" ] || { echo "BEFORE=$BEFORE: parser_bench or parser_core.wasm not built there"; exit 1; }
  for log in "${logs[@]}"; do
    echo "-- $log: before ($BEFORE) and after ($build), in turns"
    for round in 1 2 3; do
      for side in before after; do
        dir=$build
        [ "$side" = before ] && dir=$BEFORE
        echo "   round $round, $side"
        "$dir/bench/parser_bench" "$log" 5 | grep -E "parse, (first|warm) " | sed 's/^/   /' || echo "   native run failed"
        node bench/parser.bench.mjs "$dir/parser/parser_core.wasm" "$log" 5 "$dir/bench/line_count.wasm" |
          grep -E "parse, (first|warm) |CPU ms" | sed 's/^/   /' || echo "   wasm run failed"
      done
    done
  done
  exit 0
fi

for log in "${logs[@]}"; do
  echo "-- $log"
  "$bin" "$log" 5 || echo "native run failed"
  if [ -f "$wasm" ]; then
    node bench/parser.bench.mjs "$wasm" "$log" 5 "$build/bench/line_count.wasm" || echo "wasm run failed"
    node bench/parser-reuse.bench.mjs "$wasm" "$log" 3 || echo "wasm reuse run failed"
    node bench/parser-floor.bench.mjs "$build" "$log" 5 || echo "wasm floor run failed"
  else
    echo "wasm: parser_core.wasm not built"
  fi
done
