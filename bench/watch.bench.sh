#!/usr/bin/env bash
# Backfill of a >= 1 GB log by start_watching, and the latency of a live run-carved.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/bench/watch_bench
[ -x "$bin" ] || { echo "watch_bench not built in $build"; exit 1; }
log=$(bash bench/carve_input.sh)
cat "$log" > /dev/null # warm the page cache
"$bin" "$log"
