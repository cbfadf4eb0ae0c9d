#!/usr/bin/env bash
# Starts the desktop program from a build folder; without it, serves the built web app.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exe="$build/src/quellmir"
if [ -x "$exe" ]; then
  exec "$exe"
fi
echo "The desktop program is not built yet; serving the web app at http://127.0.0.1:5175/ instead."
exec npx --workspace @quellmir/app vite preview --port 5175 --strictPort
