#!/bin/sh
# Runs the end-to-end driver under a virtual display and a private session bus.
# Usage: run.sh <python3> <driver.py> <e2e program> <real program> <artifact dir>
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed (apt-get install xvfb xauth)"
  exit 77
fi
if [ -z "$1" ] || ! command -v "$1" >/dev/null 2>&1; then
  echo "SKIP: python3 is not available"
  exit 77
fi
bus=""
if command -v dbus-run-session >/dev/null 2>&1; then bus="dbus-run-session --"; fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" $bus "$@"
