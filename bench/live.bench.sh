#!/usr/bin/env bash
# A live-channel frame from the fake service to the notice painted in the bell. Usage: bench/live.bench.sh <build-dir> [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/live.bench.sh <build-dir> [rounds]}
rounds=${2:-40}
out="$build/bench-live"
mkdir -p "$out"
npx rolldown bench/live.bench.ts --platform node --format esm --file "$out/live.bench.mjs" >/dev/null
node "$out/live.bench.mjs" "$rounds"
