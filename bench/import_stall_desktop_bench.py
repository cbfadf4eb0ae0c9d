"""The page's answer to input while a big backfill is imported, in the real program: a log of many Mythic+ keys and a
burst of thousands of raid pulls, each found by the scan of a watched folder at start. A timer asks for the page's
thread every 10 ms; how late it comes is how long a click would have waited. The reference is the same page idle,
on the same machine, in the same run.

Usage: import_stall_desktop_bench.py <program built with the test hooks> <log of keys> <keys> <log of pulls> <pulls>
Runs under run.sh (Xvfb and a private session bus). Prints figures; never fails on them.
"""
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_bench import PAGE_READY as READY, App, history_count, quit_app  # noqa: E402

LOG_NAME = "WoWCombatLog-010125_120000.txt"
HISTORY_CAP = 100  # the setting's default

# The probe: a timer every 10 ms; each time it runs late by more than its period, the page could not have answered
# a click for that long. Kept on the page so the figures survive the polling.
PROBE_JS = r"""
const p = window.__stall = { lates: [], since: performance.now() };
let last = performance.now();
const tick = () => { const n = performance.now(); p.lates.push(n - last - 10); last = n; p.timer = setTimeout(tick, 10); };
p.timer = setTimeout(tick, 10);
return true;
"""
TAKE_JS = r"""
const p = window.__stall; clearTimeout(p.timer);
const lates = p.lates.map((x) => Math.max(0, x)).sort((a, b) => a - b);
const q = (f) => lates.length ? lates[Math.min(lates.length - 1, Math.floor(f * lates.length))] : 0;
return { n: lates.length, max: lates.at(-1) ?? 0, p99: q(0.99), p999: q(0.999), over100: lates.filter((x) => x > 100).length,
         over100ms: lates.filter((x) => x > 100).reduce((s, x) => s + x, 0), seconds: (performance.now() - p.since) / 1000,
         status: document.querySelector('.status')?.textContent ?? '' };
"""




def line(label, s):
    return (f"  {label:<34} longest wait {s['max']:7.0f} ms, 99th percentile {s['p99']:5.0f} ms, 99.9th {s['p999']:6.0f} ms; "
            f"{s['over100']} waits over 100 ms ({s['over100ms'] / 1000:.1f} s in all) in {s['seconds']:.0f} s")


def scenario(program, name, log_path, runs, timeout):
    expect = min(runs, HISTORY_CAP)
    root = tempfile.mkdtemp(prefix="quellmir-import-bench-")
    app = None
    try:
        logs = os.path.join(root, "logs")
        os.makedirs(logs)
        os.symlink(os.path.abspath(log_path), os.path.join(logs, LOG_NAME))
        data_home = os.path.join(root, "data")
        app = App(program, root, name)
        app.wait_for(READY)
        time.sleep(3)
        # The reference: the page idle for 20 s, as it is about to watch the folder.
        app.eval(PROBE_JS)
        time.sleep(20)
        idle = app.eval(TAKE_JS)
        app.eval(f"localStorage.setItem('quellmir.watch.dir', {json.dumps(logs)}); setTimeout(() => location.reload(), 0); return true")
        time.sleep(0.5)
        app.wait_for(READY)
        t0 = time.time()
        app.eval(PROBE_JS)
        deadline = t0 + timeout
        saved_at = None
        while time.time() < deadline:
            n = history_count(data_home)
            if n >= expect and saved_at is None:
                saved_at = time.time()
            if saved_at is not None and time.time() - saved_at > 5:
                break
            time.sleep(0.5)
        busy = app.eval(TAKE_JS)
        took = (saved_at or time.time()) - t0
        n = history_count(data_home)
        print(f"{name}: {runs:,} runs in the log ({os.path.getsize(log_path) / 1e6:.0f} MB); {n} saved (the history keeps "
              f"{HISTORY_CAP}) in {took:.0f} s from the reload, {n / took:.2f} runs/s; load average "
              f"{open('/proc/loadavg').read().split()[0]}")
        if busy["status"]:
            print(f"  the top bar said: {busy['status'].strip()}")
        print(line("while the backfill was imported:", busy))
        print(line("reference, the same page idle:", idle))
    finally:
        if app is not None:
            quit_app(app)
        shutil.rmtree(root, ignore_errors=True)


def main():
    program, keys_log, keys, pulls_log, pulls = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    scenario(program, "keys", keys_log, keys, 3600)
    scenario(program, "pulls", pulls_log, pulls, 3600)
    return 0


if __name__ == "__main__":
    sys.exit(main())
