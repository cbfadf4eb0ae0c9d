#!/bin/sh
# Usage: bench/intake.bench.sh <build-dir> [rounds]
# Prints the time from a run's CHALLENGE_MODE_END line being written to its history entry on disk, through the real
# program (<build-dir>/src/quellmir, built with test hooks) hidden in the tray, under Xvfb and a private session bus.
set -eu
cd "$(dirname "$0")/.."
build="${1:?usage: bench/intake.bench.sh <build-dir> [rounds]}"
program="$build/src/quellmir"
if [ ! -x "$program" ]; then
  echo "SKIP: $program is not built"
  exit 0
fi
exec sh src/tests/e2e/run.sh python3 bench/intake_bench.py "$program" "${2:-3}"
