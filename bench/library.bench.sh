#!/bin/sh
# Usage: bench/library.bench.sh <build-dir> [rounds]
# The mechanics library's first render, a scope change and a search keystroke in headless Chromium.
# <build-dir> is accepted for symmetry with the other benchmarks; the page is built from packages/app.
set -eu
cd "$(dirname "$0")/.."
exec node bench/library.bench.mjs "${2:-9}"
