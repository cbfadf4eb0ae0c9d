#!/bin/sh
# Usage: bench/idle.bench.sh <build-dir> [seconds] [rounds] [hooks-build-dir]
# CPU an idle program costs over a stretch at rest (default a minute): the built app in headless Chromium (drop
# screen, a run on screen, beside a blank page), then the desktop program under Xvfb (window shown with no run and
# with a run, beside the window hidden). The desktop part needs a release build with the test hooks (build/bench).
set -eu
cd "$(dirname "$0")/.."
seconds=${2:-60}
rounds=${3:-3}
hooks=${4:-build/bench}
node bench/idle.bench.mjs packages/app/dist "$seconds" "$rounds"
if [ -x "$hooks/src/quellmir" ]; then
  sh src/tests/e2e/run.sh python3 bench/idle_desktop_bench.py "$hooks/src/quellmir" "$seconds" "$rounds"
else
  echo "idle, desktop program: SKIP ($hooks/src/quellmir is not built with the test hooks)"
fi
