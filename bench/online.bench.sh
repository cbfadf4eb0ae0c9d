#!/usr/bin/env bash
# Sign-in and sharing figures in Node against the local fake service on loopback. Usage: online.bench.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out="$build/online-bench"
mkdir -p "$out"
# Built by Vite with the Svelte plugin: the sign-in session is a rune module.
node --input-type=module -e "
  import { build } from 'vite';
  import { svelte } from '@sveltejs/vite-plugin-svelte';
  await build({ configFile: false, logLevel: 'error', plugins: [svelte()],
    build: { ssr: 'bench/online.bench.ts', outDir: '$out', emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'online.bench.mjs' } } } });
"
node --expose-gc --max-old-space-size=4096 "$out/online.bench.mjs"
