#!/usr/bin/env bash
# Carver throughput on a >= 1 GB log, next to `wc -l` on the same file from page cache, min and
# median of several rounds. Usage: bench/carve.bench.sh [build-dir] [chunk bytes] [rounds] [pause seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/bench/carve_bench
[ -x "$bin" ] || { echo "carve_bench not built in $build"; exit 1; }
log=$(bash bench/carve_input.sh)
cat "$log" > /dev/null # warm the page cache
"$bin" "$log" "${2:-1048576}" "${3:-5}" "${4:-3}" | grep -E '^(carve|MISMATCH)'
