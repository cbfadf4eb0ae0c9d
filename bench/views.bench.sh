#!/usr/bin/env bash
# The review views from a tab switch to the view laid out, in headless Chromium, on the dated Uldaman key and
# the seven raid pulls joined (reports computed by the real parser and pipeline first).
# Usage: bench/views.bench.sh <build-dir> [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/views.bench.sh <build-dir> [rounds]}
real=${QUELLMIR_REAL_LOGS:-../shared/testdata/real}
if [ ! -d "$real/mplus-df-10.1-dated" ] || [ ! -d "$real/raid-manaforge-2026" ]; then
  echo "views bench: real logs not found under $real; skipped"
  exit 0
fi
. bench/parser-wasm.sh "views" "$build"
out="$build/bench-views"
mkdir -p "$out"
npx --no-install rolldown bench/views-reports.ts --platform node --format esm --file "$out/views-reports.mjs" >/dev/null
QUELLMIR_PARSER_WASM="$wasm" node --max-old-space-size=4096 "$out/views-reports.mjs" "$real" "$out"
exec node bench/views.bench.mjs "$out" "${2:-9}"
