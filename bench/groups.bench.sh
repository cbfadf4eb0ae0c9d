#!/usr/bin/env bash
# Group Finder figures: pool counts over 5,000 cards and the clean-run poster. Usage: bench/groups.bench.sh <build-dir> [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/groups.bench.sh <build-dir> [rounds]}
rounds=${2:-7}
out="$build/bench-groups"
mkdir -p "$out"
npx rolldown bench/groups.bench.ts --platform node --format esm --file "$out/groups.bench.mjs" >/dev/null
node "$out/groups.bench.mjs" "$rounds"
