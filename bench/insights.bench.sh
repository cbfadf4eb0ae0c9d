#!/bin/sh
# Usage: bench/insights.bench.sh <build-dir> [rounds]
# The Insights tab in headless Chromium over the dated Uldaman key: "+ watch" of the tenth preset to its chips
# painted, and a search keystroke over the 128 presets to the list painted.
# <build-dir> is accepted for symmetry with the other benchmarks; the page is built from packages/app.
set -eu
cd "$(dirname "$0")/.."
exec node bench/insights.bench.mjs "${2:-7}"
