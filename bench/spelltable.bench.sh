#!/usr/bin/env bash
# Spell table built from the shipped mechanics bundle, and what the bundle adds to the embedded assets.
# Usage: bench/spelltable.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
mkdir -p "$build"
npx --no-install rolldown bench/spelltable-bench.ts --platform node --format esm --file "$build/spelltable-bench.mjs" >/dev/null
node "$build/spelltable-bench.mjs"
