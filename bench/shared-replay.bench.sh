#!/usr/bin/env bash
# The shared-replay page in headless Chromium against the fake service. Usage: shared-replay.bench.sh <build-dir>
# Needs the test build of the page (packages/app/dist-test); it is made when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out="$build/shared-replay-bench"
mkdir -p "$out"
[ -f packages/app/dist-test/index.html ] || npm run build:test -w @quellmir/app >/dev/null
node --input-type=module -e "
  import { build } from 'vite';
  import { svelte } from '@sveltejs/vite-plugin-svelte';
  await build({ configFile: false, logLevel: 'error', plugins: [svelte()],
    build: { ssr: 'bench/shared-replay.bench.ts', outDir: '$out', emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'shared-replay.bench.mjs' } } } });
"
node "$out/shared-replay.bench.mjs"
