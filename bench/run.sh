#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail the build on a figure.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
status=0
for b in bench/*.bench.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  bash "$b" "$build" || { echo "benchmark $b failed"; status=1; }
done
exit $status
