#!/bin/sh
# Usage: bench/replay-view.bench.sh <build-dir> [seconds]
# The replay view in headless Chromium over the built app: frames per second and the 95th-percentile frame
# time while playing at 1× and 8×, a click to the first frame at the new moment, and the selected run to
# the first replay frame; beside an idle page's frame rate in the same browser.
set -eu
cd "$(dirname "$0")/.."
exec node bench/replay-view.bench.mjs "$1" "${2:-60}"
