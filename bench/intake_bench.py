"""Time from CHALLENGE_MODE_END written to the history entry on disk, for the Freehold +7 sample-sized run."""
import glob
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
TRACE_ON_JS = "window.__QUELLMIR_TRACE__ = { marks: [], counts: {} }; return true"
TRACE_TAKE_JS = ("const t = window.__QUELLMIR_TRACE__; window.__QUELLMIR_TRACE__ = { marks: [], counts: {} };"
                 " return t")


def print_marks(app, t0):
    """The page's marks along the road, in ms after the end line was written, and its history requests."""
    time.sleep(0.3)  # the last marks (pruning, notice) may trail the meta file
    try:
        trace = app.eval(TRACE_TAKE_JS) or {}
    except Exception as e:  # noqa: BLE001 - the figures are a diagnostic
        print(f"  (no marks: {e})")
        return None
    prev = t0 * 1000
    for name, at in trace.get("marks") or []:
        print(f"  {name:<12} {at - t0 * 1000:8.0f} ms  (+{at - prev:.0f})")
        prev = at
    counts = trace.get("counts") or {}
    fs = {k: v for k, v in counts.items() if k.startswith("plugin:fs|")}
    print(f"  history requests: {sum(fs.values())} ({', '.join(f'{k[10:]} {v}' for k, v in sorted(fs.items()))}); "
          f"folder listings: {fs.get('plugin:fs|read_dir', 0)}")
    return fs.get("plugin:fs|read_dir", 0)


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
        for i in range(rounds):
            # Each round writes the run again; its hash differs only if the times differ, so clear the history.
            for d in glob.glob(os.path.join(history, "**", "history", "*"), recursive=True):
                shutil.rmtree(d, ignore_errors=True)
            with open(log, "ab") as f:
                f.write(data[:end])
            time.sleep(3)  # the watcher has read everything before the end line
            app.eval(TRACE_ON_JS)  # counts from here belong to this round's run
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
            times.append(time.time() - t0)
            print(f"round {i + 1}: {times[-1]:.2f} s", flush=True)
            listings.append(print_marks(app, t0))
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
