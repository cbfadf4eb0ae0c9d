#!/bin/sh
# Usage: bench/import-stall.bench.sh <build-dir> [keys] [pulls] [hooks-build-dir]
# How long the page keeps a click waiting while a big backfill is imported, in the desktop program under Xvfb (a
# release build with the test hooks, build/bench): a log of 37 Mythic+ keys (about 900 MB) and a burst of 10,000 raid
# pulls, against the same page idle. The seeded logs are written once into <build-dir>/bench-import.
set -eu
cd "$(dirname "$0")/.."
build="${1:?usage: bench/import-stall.bench.sh <build-dir> [keys] [pulls] [hooks-build-dir]}"
keys=${2:-37}
pulls=${3:-10000}
hooks=${4:-build/bench}
if [ ! -x "$hooks/src/quellmir" ]; then
  echo "import stall: SKIP ($hooks/src/quellmir is not built with the test hooks)"
  exit 0
fi
out="$build/bench-import"
mkdir -p "$out"
[ -f "$out/keys-$keys.txt" ] || node bench/import-logs.mjs "$out/keys-$keys.txt" keys "$keys"
[ -f "$out/pulls-$pulls.txt" ] || node bench/import-logs.mjs "$out/pulls-$pulls.txt" pulls "$pulls"
exec sh src/tests/e2e/run.sh python3 bench/import_stall_desktop_bench.py "$hooks/src/quellmir" "$out/keys-$keys.txt" "$keys" "$out/pulls-$pulls.txt" "$pulls"
