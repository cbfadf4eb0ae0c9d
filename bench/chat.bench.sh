#!/bin/sh
# Usage: bench/chat.bench.sh <build-dir> [rounds]
# A burst of 1,000 chat frames into one channel of the group chat panel in headless Chromium.
# <build-dir> is accepted for symmetry with the other benchmarks; the page is built from packages/app.
set -eu
cd "$(dirname "$0")/.."
exec node bench/chat.bench.mjs "${2:-5}"
