#!/bin/sh
# Usage: bench/sample.bench.sh <build-dir> [rounds]
# Prints the time from "Try a Sample Log" to the report on screen, beside fetching and unpacking the sample alone. <build-dir> is accepted for symmetry with the
# other benchmarks; the page comes from packages/app/dist (run `npm run build` in packages/app first).
set -eu
cd "$(dirname "$0")/.."
exec node bench/sample.bench.mjs packages/app/dist "${2:-5}"
