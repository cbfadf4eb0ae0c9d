#!/bin/sh
# Usage: bench/history-start.bench.sh <build-dir> [rounds] [hooks-build-dir]
# History at start in the desktop program under Xvfb (a release build with the test hooks, build/bench): from the
# process's start to the saved runs on screen, with five runs in the history and the backfill of a log of the five
# dated real keys running, against the same start with no folder watched, and after a reload during the backfill.
set -eu
cd "$(dirname "$0")/.."
hooks=${3:-build/bench}
if [ ! -x "$hooks/src/quellmir" ]; then
  echo "history start: SKIP ($hooks/src/quellmir is not built with the test hooks)"
  exit 0
fi
exec sh src/tests/e2e/run.sh python3 bench/history_start_desktop_bench.py "$hooks/src/quellmir" "${2:-5}"
