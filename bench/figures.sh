#!/usr/bin/env bash
# Every speed target in one run, each figure beside its target and the reference measured in the same
# run: bytes to report in headless Chromium, peak worker memory, the parser (wasm first and warm, native
# warm), the carver, the live road per stage and the sample log. Prints figures; never fails on them.
# About 15-20 minutes on an idle 8-core machine once built (the first run also writes the 1 GB carver
# log). Usage: bench/figures.sh [release-build-dir] [hooks-build-dir]
#   release-build-dir: from `make build` (default build/release)
#   hooks-build-dir:   a release build of the program with the test hooks, for the live road; built
#                      here when missing (default build/bench)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
hooks=${2:-build/bench}
out=$build/bench-figures
mkdir -p "$out"
start=$(date +%s)

if [ ! -x "$build/bench/parser_bench" ] || [ ! -x "$build/bench/carve_bench" ] || [ ! -f packages/app/dist/index.html ]; then
  echo "figures: run \`make build\` first ($build/bench or packages/app/dist is missing)" >&2
  exit 1
fi
if [ ! -x "$hooks/src/quellmir" ]; then
  echo "figures: building the program with test hooks in $hooks (once)"
  cmake -S . -B "$hooks" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLMIR_BUILD_TESTS=OFF -DQUELLMIR_TEST_HOOKS=ON >/dev/null &&
    cmake --build "$hooks" --target quellmir -j 4 >/dev/null || echo "figures: the hooks build failed; the live road is skipped"
fi

echo "figures: $(date -u '+%F %T') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

section() {
  echo
  echo "== $1 ($(($(date +%s) - start)) s in)"
}
# Runs one benchmark, keeping its output for the summary.
run() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$out/$name.txt"
}

# the same synthetic log as the browser benchmark's
mkdir -p "$build/bench-worker"
log=$build/bench-worker/synthetic-100.txt
[ -s "$log" ] || node tools/loggen/loggen.mjs --seed 7 --size-mb 100 --out "$log" >/dev/null

section "parser core, synthetic log: native and wasm, beside a plain line count of the same bytes"
run parser-native "$build/bench/parser_bench" "$log" 5
run parser-wasm node bench/parser.bench.mjs packages/app/generated/parser_core.wasm "$log" 5 "$build/bench/line_count.wasm"
run parser-floor node bench/parser-floor.bench.mjs "$build" "$log" 5
run parser-pieces node bench/parser-pieces.bench.mjs packages/app/generated/parser_core.wasm "$log" 5

section "carver, >= 1 GB log in 1 MiB pieces, beside wc -l on the same file"
run carve bash bench/carve.bench.sh "$build" 1048576 5

section "bytes to report in headless Chromium (real worker, wasm, all analytics), beside reading the file alone"
ROUNDS=${ROUNDS:-3} run worker bash bench/worker.bench.sh "$build"
run pipeline-split bash bench/pipeline-split.bench.sh "$build"

section "\"Try a Sample Log\" to the report on screen, beside fetching and unpacking the sample alone"
run sample sh bench/sample.bench.sh "$build" 5

section "live road: CHALLENGE_MODE_END written to the history entry on disk (real program under Xvfb)"
if [ -x "$hooks/src/quellmir" ]; then
  run intake sh bench/intake.bench.sh "$hooks" 3
else
  echo "SKIP: no program with test hooks in $hooks" | tee "$out/intake.txt"
fi

section "a saved run opened from the History tab, in Chromium and in the desktop program under Xvfb"
run history-open sh bench/history-open.bench.sh "$build" 5 "$hooks"

section "views: the mechanics library's first render (200 cards) and the Group Finder page over its seeded world"
run library sh bench/library.bench.sh "$build" 5
run group-finder sh bench/group-finder.bench.sh "$build" 5

section "replay view: frames while playing at 1× and 8× and click → frame, in Chromium and the desktop program under Xvfb"
run replay-view sh bench/replay-view.bench.sh "$build" "${REPLAY_SECONDS:-10}" "${REPLAY_ROUNDS:-3}" "$hooks"

section "idle: CPU at rest over a minute, in Chromium and in the desktop program under Xvfb"
run idle sh bench/idle.bench.sh "$build" "${IDLE_SECONDS:-60}" "${IDLE_ROUNDS:-1}" "$hooks"

# The summary: the figure lines of each benchmark, under the target they answer.
pick() { grep -E "$2" "$out/$1.txt" 2>/dev/null | sed 's/^/    /' || true; }
section "summary (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
echo "bytes → report ≤ 1000 ms per 100 MB (synthetic and the real raid day), with the ratio to reading the file alone:"
pick worker '^parse worker|bytes → report per 100 MB'
pick pipeline-split '^pipeline split|floor in this run'
echo "peak worker memory ≤ 2.5 × the log:"
pick worker 'peak worker memory growth'
pick worker 'beside its floor|a worker that only parses'
echo "wasm parse ≥ 200 MB/s first, ≥ 400 MB/s warm; native ≥ 800 MB/s warm (each × a plain line count of the same bytes):"
pick parser-wasm 'line count \(ref\)|parse, (first|warm)'
echo "  the app's road, the log fed in pieces (first parse on a fresh instance, beside the whole-buffer entry):"
pick parser-pieces '^pieces: (whole|in pieces|pieces, warmed|app, |first parse in pieces|first parse pieces, warmed|first parse app)'
pick parser-wasm 'chromium: parse in pieces'
pick parser-native 'line count \(ref\)|parse, (first|warm)'
echo "  their floors: the field split alone, the split with every field stored untyped, and the first parse's fresh memory:"
pick parser-native 'floor, split|floor: of the warm'
pick parser-floor 'floor, split|parse, warm \(again\)|floor: of the warm'
pick parser-wasm 'fresh memory alone|memory floor'
pick parser-native 'fresh memory alone'
echo "carver (runs dropped) ≤ 1.0 × wc -l on ~1 GB; with runs kept ≥ 1 GB/s:"
pick carve '^carve|wc -l|MISMATCH'
echo "live road ≤ 2.5 s median for the 19 MB key, poll 1.5 s unchanged (stages in the section above):"
pick intake '^intake:|^SKIP'
pick intake '^floor:|^run arrived|^  (hand-over|parse|pack|gzip alone|write):'
echo "sample → report on screen ≤ 1000 ms median:"
pick sample '^sample to report|reference, fetch'
pick sample 'floor, overlapped|in the load: the parse worker'
pick sample 'waiting parse worker on an idle page'
echo "a saved run opened from the history: Overview painted ≤ 300 ms, replay ready ≤ 1500 ms, in each engine (the History tab shown again as its reference):"
pick history-open '^history open|to the Overview painted|to the replay ready|reference \(History tab'
echo "mechanics library first render ≤ 100 ms for 200 cards (the 20-card render as its reference):"
pick library '^first render|reference: first render'
echo "Group Finder page painted ≤ 300 ms on the seeded world (the empty page as its reference):"
pick group-finder '^four answers → painted|reference: four answers'
echo "replay ≥ 55 fps at 1× and 8× (longest dated key, 24-player raid pull) and click → frame ≤ 50 ms, each engine beside its page at rest"
echo "and, in Chromium, the 8× floor (the same frames' changes applied from a recording, the view paused);"
echo "in the desktop program, beside the engine's floor at the view's size:"
pick replay-view '^reference|^replay (1×|8×|click)|^engine floor'
echo "idle: next to no CPU at rest, as a blank page (Chromium) and as the window hidden (desktop program):"
pick idle '^idle|^  (no run|run on screen|reference|window)'
echo
echo "figures: done in $(($(date +%s) - start)) s"
