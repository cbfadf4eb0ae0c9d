"""Time from CHALLENGE_MODE_END written to the history entry on disk, for the Freehold +7 sample-sized run."""
import glob
import hashlib
import json
import gzip
import os
import statistics
import sys
import tempfile
import time
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "tests", "e2e"))
from shell_e2e import App  # noqa: E402
from intake_e2e import LOG_NAME, PAGE_READY, REAL, RUNS  # noqa: E402


# The page keeps marks and request counts only while this sink is on it.
TRACE_ON_JS = "window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] }; return true"
TRACE_TAKE_JS = ("const t = window.__QUELLMIR_TRACE__; window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] };"
                 " return t")

# Each stage of the road alone, in the same page, on the same bytes: the run's bytes through the same
# transport (a file read answered as bytes), the parse in a fresh parse worker and the sub-log's cut and
# gzip in a fresh pack worker (each from its creation to its answer), the gzip alone of the sub-log on
# the page's thread and the entry's files written. The workers are the program's own, found in its bundle.
FLOORS_JS = r"""
const dir = %(dir)s, sep = dir.endsWith('/') ? '' : '/';
const inv = window.__QUELLMIR_INTERNALS__.invoke;
const now = () => performance.now();
const asU8 = (a) => a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
const main = document.querySelector('script[type=module][src]').src;
const js = await (await fetch(main)).text();
const urlOf = (name) => {
  const re = /new URL\(["'`]([^"'`]+)["'`][^)]*\),\{type:["'`]module["'`],name:["'`](\w+)["'`]\}/g;
  for (const m of js.matchAll(re)) if (m[2] === name) return new URL(m[1], main).href;
  return null;
};
const answer = (w, done) => new Promise((resolve, reject) => {
  w.onmessage = (e) => { const d = e.data; if (d && d.type === 'error' || d && d.error) reject(new Error(d.message || d.error)); else if (done(d)) resolve(d); };
  w.onerror = (e) => reject(new Error(e.message || 'worker failed'));
});
const out = {};
let t = now();
const run = asU8(await inv('plugin:fs|read_file', { path: dir + sep + 'bench-run.txt' }));
out.handover = now() - t;
const parseUrl = urlOf('parse'), packUrl = urlOf('pack');
if (parseUrl) {
  t = now();
  const w = new Worker(parseUrl, { type: 'module', name: 'parse' });
  const buf = run.slice().buffer;
  w.postMessage({ type: 'parse', payload: buf }, [buf]);
  const r = await answer(w, (d) => d && d.type === 'report');
  out.parse = now() - t;
  out.phases = r.report.phases;
  w.terminate();
}
let gz = null;
if (packUrl) {
  t = now();
  const w = new Worker(packUrl, { type: 'module', name: 'pack' });
  const buf = run.slice().buffer;
  w.postMessage({ id: 1, log: buf }, [buf]);
  const r = await answer(w, (d) => d && d.id === 1);
  out.pack = now() - t;
  gz = new Uint8Array(r.gz);
  w.terminate();
}
gz ??= asU8(await inv('plugin:fs|read_file', { path: %(entry_log)s }));
const sub = new Uint8Array(await new Response(new Blob([gz]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer());
t = now();
const again = new Uint8Array(await new Response(new ReadableStream({ start(c) { c.enqueue(sub); c.close(); } }).pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
out.gzip = now() - t;
out.subLogMB = sub.length / 1e6;
out.gzSame = again.length === gz.length && again.every((b, i) => b === gz[i]);
const report = asU8(await inv('plugin:fs|read_file', { path: %(entry_report)s }));
t = now();
await inv('plugin:fs|mkdir', { path: dir + sep + 'bench-floor', options: { recursive: true } });
await inv('plugin:fs|write_file', { path: dir + sep + 'bench-floor' + sep + 'log.gz' }, gz);
await inv('plugin:fs|write_file', { path: dir + sep + 'bench-floor' + sep + 'report.gz' }, report);
await inv('plugin:fs|write_text_file', { path: dir + sep + 'bench-floor' + sep + 'meta.json', contents: '{}' });
out.write = now() - t;
await inv('plugin:fs|remove', { path: dir + sep + 'bench-floor', options: { recursive: true } });
return out;
"""


POLL = 1.5  # the watcher's interval, seconds


def print_marks(app, t0):
    """The page's marks along the road, in ms after the end line was written, and its history requests;
    answers the folder listings and when the run arrived (epoch seconds, or None)."""
    time.sleep(0.3)  # the last marks (pruning, notice) may trail the meta file
    try:
        trace = app.eval(TRACE_TAKE_JS) or {}
    except Exception as e:  # noqa: BLE001 - the figures are a diagnostic
        print(f"  (no marks: {e})")
        return None, None
    prev = t0 * 1000
    for name, at in trace.get("marks") or []:
        print(f"  {name:<12} {at - t0 * 1000:8.0f} ms  (+{at - prev:.0f})")
        prev = at
    spans = trace.get("spans") or []
    if spans:
        print("  " + ", ".join(f"{name} {ms:.0f} ms" for name, ms in spans))
    counts = trace.get("counts") or {}
    fs = {k: v for k, v in counts.items() if k.startswith("plugin:fs|")}
    print(f"  history requests: {sum(fs.values())} ({', '.join(f'{k[10:]} {v}' for k, v in sorted(fs.items()))}); "
          f"folder listings: {fs.get('plugin:fs|read_dir', 0)}")
    arrived = next((at / 1000 for name, at in trace.get("marks") or [] if name == "arrived"), None)
    return fs.get("plugin:fs|read_dir", 0), arrived


def end_line_time(body_written, tick, i, rounds):
    """When to write round i's end line: at least 3 s after the body (the watcher has read it), at the
    point (i + 0.5) / rounds of a poll interval after a tick of the watcher's grid. A real end line comes at
    any point of the interval, so the rounds' waits for the poll spread evenly over it and their median is
    the poll's mean wait; a fixed pause would land every round on the same point. Without a known tick the
    pause is 3 s."""
    earliest = body_written + 3
    if tick is None:
        return earliest
    at = tick + (i + 0.5) / rounds * POLL
    if at < earliest:
        at += -(-(earliest - at) // POLL) * POLL
    return at


def floors(app, history, entry, data, times):
    """Each stage alone, three times, and the floor of the road they add up to."""
    hist = os.path.dirname(entry)
    run = os.path.join(hist, "bench-run.txt")
    with open(run, "wb") as f:
        f.write(data)
    js = FLOORS_JS % {"dir": json.dumps(hist), "entry_log": json.dumps(os.path.join(entry, "log.gz")),
                      "entry_report": json.dumps(os.path.join(entry, "report.gz"))}
    got = []
    try:
        for _ in range(3):
            got.append(app.eval(js))
    except Exception as e:  # noqa: BLE001 - the figures are a diagnostic
        print(f"floors: not measured ({e})")
        return
    finally:
        os.remove(run)
    def fig(key):
        vals = sorted(g[key] for g in got if isinstance(g.get(key), (int, float)))
        return (vals[0], statistics.median(vals)) if vals else (None, None)
    print(f"stages alone, {len(data) / 1e6:.1f} MB run, min / median of {len(got)} in this page:")
    labels = [("handover", "hand-over: the run's bytes through the app scheme (a file read answered as bytes)"),
              ("parse", "parse: a fresh parse worker, created to its report"),
              ("pack", "pack: a fresh pack worker, created to its sub-log's gzip"),
              ("gzip", f"gzip alone of the {got[0].get('subLogMB', 0):.1f} MB sub-log on the page (same compressor)"),
              ("write", "write: log.gz, report.gz and meta.json")]
    for key, label in labels:
        lo, med = fig(key)
        if lo is not None:
            print(f"  {label}: {lo:.0f} / {med:.0f} ms")
    phases = got[-1].get("phases") or []
    if phases:
        print("  the parse worker's own phases (last): " + ", ".join(f"{p['name']} {p['ms']:.0f} ms" for p in phases))
    print(f"  gzip alone gives the saved log.gz byte for byte: {all(g.get('gzSame') for g in got)}")
    hand, parse, pack, write = (fig(k)[1] for k in ("handover", "parse", "pack", "write"))
    works = sorted(sum(p["ms"] for p in g.get("phases") or []) for g in got if g.get("phases"))
    if None not in (hand, parse, write) and works:
        poll = 750  # the 1.5 s poll: the end line waits half of it on average
        work = statistics.median(works)
        start = max(0.0, parse - work)  # the worker's start and the core's compile, which the road overlaps with the hand-over
        floor = poll + max(hand, start) + max(work, pack or 0) + write
        print(f"floor: {floor / 1000:.2f} s = the poll's mean wait {poll} ms + max(hand-over {hand:.0f}, worker start {start:.0f}) + "
              f"max(the parse's own phases {work:.0f}, pack {pack or 0:.0f}) + write {write:.0f} ms (medians; "
              f"the road's median {statistics.median(times):.2f} s)")


def main():
    program, rounds = sys.argv[1], int(sys.argv[2])
    path = os.path.join(REAL, RUNS[0][0])
    if not os.path.exists(path):
        print("SKIP: real logs are missing: " + REAL)
        return 0
    with gzip.open(path, "rb") as f:
        data = f.read()
    end = data.rindex(b"CHALLENGE_MODE_END")
    end = data.rindex(b"\n", 0, end) + 1  # start of the end line
    root = tempfile.mkdtemp(prefix="quellmir-intake-bench-")
    app = None
    times = []
    listings = []
    waits = []  # end line written to the run's arrival in the page: the poll's wait, the scan and the notice
    try:
        logs = os.path.join(root, "logs")
        os.makedirs(logs)
        log = os.path.join(logs, LOG_NAME)
        open(log, "wb").close()
        app = App(program, root, "bench")
        app.wait_for("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__")
        app.eval(f"localStorage.setItem('quellmir.watch.dir', {json.dumps(logs)}); setTimeout(() => location.reload(), 0); return true")
        time.sleep(0.5)
        app.wait_for(PAGE_READY)
        app.op(op="close", label="main")
        app.eval(TRACE_ON_JS)
        history = os.path.join(root, "data")
        tick = None  # a tick of the watcher's poll grid, from when a run arrived; the first round, not counted, finds it
        for i in range(-1, rounds):
            # Each round writes the run again; its hash differs only if the times differ, so clear the history.
            for d in glob.glob(os.path.join(history, "**", "history", "*"), recursive=True):
                shutil.rmtree(d, ignore_errors=True)
            with open(log, "ab") as f:
                f.write(data[:end])
            body_written = time.time()
            write_at = end_line_time(body_written, tick, max(i, 0), rounds)
            time.sleep(max(0.0, write_at - 0.2 - time.time()))
            app.eval(TRACE_ON_JS)  # counts from here belong to this round's run
            time.sleep(max(0.0, write_at - time.time()))
            with open(log, "ab") as f:
                t0 = time.time()
                f.write(data[end:])
            deadline = t0 + 240  # generous: a busy machine still gives the figures
            while time.time() < deadline:
                done = [m for m in glob.glob(os.path.join(history, "**", "history", "*", "meta.json"), recursive=True)
                        if os.path.exists(os.path.join(os.path.dirname(m), "report.gz"))]
                if done:
                    break
                time.sleep(0.02)
            else:
                print(f"round {i + 1}: no history entry within 240 s")
                return 1
            took = time.time() - t0
            entry = os.path.dirname(done[0])
            with open(os.path.join(entry, "log.gz"), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()[:16]
            aimed = "" if tick is None else f", written {((t0 - tick) % POLL) * 1000:.0f} ms after a poll tick"
            if i < 0:
                print(f"warm-up round (not counted): {took:.2f} s (log.gz sha256 {digest}…)", flush=True)
            else:
                times.append(took)
                print(f"round {i + 1}: {took:.2f} s (log.gz sha256 {digest}…{aimed})", flush=True)
            listed, arrived = print_marks(app, t0)
            if i >= 0:
                listings.append(listed)
            if arrived is not None:
                # The scan and the notice take a few ms after the tick; the watcher's ticks keep one grid.
                tick = arrived - 0.005
                if i >= 0:
                    waits.append(arrived - t0)
        if waits:
            print(f"run arrived after the end line: median {statistics.median(waits) * 1000:.0f} ms "
                  f"({', '.join(f'{w * 1000:.0f}' for w in waits)}; the poll's mean wait is {POLL * 500:.0f} ms)")
        floors(app, history, entry, data, times)
        print(f"intake: CHALLENGE_MODE_END to history entry, Freehold +7 "
              f"({len(data) / 1e6:.1f} MB): median {statistics.median(times):.2f} s, best {min(times):.2f} s "
              f"(target <= 2.5 s, the 1.5 s poll unchanged); history folder listed {max((n for n in listings if n is not None), default=0)} "
              f"time(s) per saved run at most")
    finally:
        if app:
            app.kill()
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
