#!/bin/sh
# Usage: bench/history-open.bench.sh <build-dir> [rounds] [hooks-build-dir]
# A saved run (the dated Uldaman key) opened from the History tab: the click to its Overview painted and to its
# replay ready, against the History tab shown again, in headless Chromium (fake shell) and in the desktop
# program's web view under Xvfb (which needs a release build with the test hooks, build/bench), there with the
# CPU one open costs the whole program; QUELLMIR_HISTORY_BEFORE_PROGRAM=<another such program> runs beside it.
set -eu
cd "$(dirname "$0")/.."
real=${QUELLMIR_REAL_LOGS:-../shared/testdata/real}
gz="$real/mplus-df-10.1-dated/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz"
if [ ! -f "$gz" ]; then
  echo "history open: real logs not found under $real; skipped"
  exit 0
fi
rounds=${2:-7}
hooks=${3:-build/bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gzip -dc "$gz" >"$tmp/uldaman.txt"
node bench/history-open.bench.mjs "$tmp/uldaman.txt" "$rounds"
if [ -x "$hooks/src/quellmir" ]; then
  sh src/tests/e2e/run.sh python3 bench/history_open_desktop_bench.py "$hooks/src/quellmir" "$tmp/uldaman.txt" "$rounds"
else
  echo "history open, desktop program: SKIP ($hooks/src/quellmir is not built with the test hooks)"
fi
