#!/usr/bin/env bash
# Carver throughput on a >= 1 GB log, next to `wc -l` on the same file from page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/bench/carve_bench
[ -x "$bin" ] || { echo "carve_bench not built in $build"; exit 1; }
log=$(bash bench/carve_input.sh)
size=$(stat -c %s "$log")
cat "$log" > /dev/null # warm the page cache
start=$(date +%s.%N); wc -l < "$log" > /dev/null; end=$(date +%s.%N)
echo "wc -l: $size bytes, $(echo "$end - $start" | bc -l | cut -c1-6) s, $(echo "$size / ($end - $start) / 1000000000" | bc -l | cut -c1-5) GB/s"
"$bin" "$log" "${2:-1048576}" | grep -E '^(carve|MISMATCH)'
