#!/bin/sh
# Usage: bench/replay-view.bench.sh <build-dir> [seconds] [rounds] [hooks-build-dir]
# The replay view: frames per second, the 95th-percentile frame and the CPU each frame costs while playing at
# 1× and 8×, and a click to the first frame at the new moment, on the longest dated key, a generated 35-minute
# key and a 24-player raid pull; beside an idle page in the same engine and round, and (in Chromium) beside
# its floor at 8×: the frames' changes to the page recorded while playing, then applied from the recording
# with the view paused, so only the engine's work on them is left; and, counted from the renderer's trace rather than
# timed, the paint layers repainted and the boxes laid out per frame at 8×. First in headless Chromium
# over the built app (QUELLMIR_REPLAY_BEFORE=<another app build> measures it in the same rounds, interleaved),
# then in the desktop program's web view under Xvfb (a release build with the test hooks, build/bench;
# QUELLMIR_REPLAY_BEFORE_PROGRAM=<another such program> likewise).
set -eu
cd "$(dirname "$0")/.."
seconds=${2:-10}
rounds=${3:-3}
hooks=${4:-build/bench}
node bench/replay-view.bench.mjs "$1" "$seconds" "$rounds"
if [ -x "$hooks/src/quellmir" ]; then
  sh src/tests/e2e/run.sh python3 bench/replay_view_desktop_bench.py "$hooks/src/quellmir" "$1" "$seconds" "$rounds"
else
  echo "replay view, desktop program: SKIP ($hooks/src/quellmir is not built with the test hooks)"
fi
