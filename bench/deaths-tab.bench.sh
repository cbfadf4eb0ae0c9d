#!/bin/sh
# Usage: bench/deaths-tab.bench.sh <build-dir> [rounds] [hooks-build-dir]
# The Deaths tab in the desktop program under Xvfb (a release build with the test hooks, build/bench): a click on
# "Deaths" to the tab painted, over the longest real key (the dated Uldaman +10) and a long seeded key with 54
# deaths, against the History tab's switch in the same page. The seeded key is written once into
# <build-dir>/bench-deaths.
set -eu
cd "$(dirname "$0")/.."
build="${1:?usage: bench/deaths-tab.bench.sh <build-dir> [rounds] [hooks-build-dir]}"
hooks=${3:-build/bench}
real=${QUELLMIR_REAL_LOGS:-../shared/testdata/real}
uldaman="$real/mplus-df-10.1-dated/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz"
if [ ! -x "$hooks/src/quellmir" ]; then
  echo "deaths tab: SKIP ($hooks/src/quellmir is not built with the test hooks)"
  exit 0
fi
out="$build/bench-deaths"
mkdir -p "$out"
[ -f "$out/long-key.txt" ] || node --max-old-space-size=4096 bench/import-logs.mjs "$out/long-key.txt" keys 1 120000000 2
logs="$out/long-key.txt"
if [ -f "$uldaman" ]; then
  gzip -dc "$uldaman" >"$out/uldaman.txt"
  logs="$out/uldaman.txt $logs"
else
  echo "deaths tab: the real logs are missing ($real); the seeded key only"
fi
exec sh src/tests/e2e/run.sh python3 bench/deaths_tab_desktop_bench.py "$hooks/src/quellmir" "${2:-5}" $logs
