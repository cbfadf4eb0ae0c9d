#!/bin/sh
# Usage: bench/frame.bench.sh <build-dir> [rounds]
# The frame in headless Chromium over the built app: the side panel's drag, review tab switches on the dated
# Uldaman key, and a saved run opened from the History tab (in a fake shell) to its Overview painted.
# <build-dir> is accepted for symmetry with the other benchmarks; the app is served from packages/app/dist.
set -eu
cd "$(dirname "$0")/.."
real=${QUELLMIR_REAL_LOGS:-../shared/testdata/real}
if [ ! -f "$real/mplus-df-10.1-dated/WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz" ]; then
  echo "frame bench: real logs not found under $real; skipped"
  exit 0
fi
exec node bench/frame.bench.mjs "$real" "${2:-7}"
