#!/bin/sh
# Usage: bench/group-finder.bench.sh <build-dir> [rounds]
# The Group Finder page over a seeded world in headless Chromium: four answers to the painted page and a
# host-form change to its new counts. <build-dir> is accepted for symmetry; the page is built from packages/app.
set -eu
cd "$(dirname "$0")/.."
exec node bench/group-finder.bench.mjs "${2:-9}"
