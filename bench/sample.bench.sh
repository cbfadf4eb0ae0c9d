#!/bin/sh
# Usage: bench/sample.bench.sh <build-dir> [rounds]
# Prints the time from "Try a Sample Log" to the report on screen, beside its floor measured piece by piece: the fetch alone,
# the unpack alone and the unpacked log to its report. <build-dir> is accepted for symmetry with the
# other benchmarks; the page comes from packages/app/dist (run `npm run build` in packages/app first).
set -eu
cd "$(dirname "$0")/.."
exec node bench/sample.bench.mjs packages/app/dist "${2:-5}"
