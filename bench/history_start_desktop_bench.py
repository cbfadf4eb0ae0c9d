"""History at start in the real program: from the process's start to the saved runs' rows on screen, with five runs
in the history and the backfill of a log of five runs running, against the same start without a watched folder (the
reference), and after a page reload during the backfill.

Usage: history_start_desktop_bench.py <program built with the test hooks> <rounds>
Runs under run.sh (Xvfb and a private session bus). Prints figures; never fails on them.
"""
import glob
import gzip
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_bench import PAGE_READY, App, history_count, quit_app  # noqa: E402

REAL = os.path.join(HERE, "..", "..", "shared", "testdata", "real", "mplus-df-10.1-dated")
LOG_NAME = "WoWCombatLog-010125_120000.txt"
# Rows of the History tab, whether the page scans, and the page's own clock, in one look.
LOOK_JS = ("const s = document.querySelector('[data-testid=watch-status]');"
           " return { rows: document.querySelectorAll('ul.history li.row').length,"
           " scanning: !!s && /scanning/.test(s.getAttribute('aria-label') || ''),"
           " at: performance.timeOrigin + performance.now(), origin: performance.timeOrigin }")
POLL = 0.03




def look(app):
    try:
        return app.eval(LOOK_JS)
    except RuntimeError:
        return None


def time_start(program, root, tag, timeout=180):
    """Starts the program and polls its page; answers seconds from the process start to the page's first answer, to
    the history rows on screen and to the end of the backfill scan (None where it never came)."""
    t0 = time.time()
    app = App(program, root, tag)
    page = rows = scanned = None
    saw_scan = False
    deadline = t0 + timeout
    while time.time() < deadline:
        v = look(app)
        now = time.time()
        if v is not None:
            if page is None:
                page = now - t0
            if rows is None and v["rows"] > 0:
                rows = now - t0
            saw_scan = saw_scan or v["scanning"]
            if saw_scan and scanned is None and not v["scanning"]:
                scanned = now - t0
            if rows is not None and (scanned is not None or not saw_scan and now - t0 > (rows + 3)):
                break
        time.sleep(POLL)
    return app, page, rows, scanned


def time_reload(app, timeout=180):
    """Reloads the page while its backfill runs; seconds from the reload to the rows on screen."""
    app.eval("setTimeout(() => location.reload(), 0); return true")
    t0 = time.time()
    time.sleep(0.05)
    deadline = t0 + timeout
    seen_empty = False
    while time.time() < deadline:
        v = look(app)
        if v is not None and v["origin"] / 1000 >= t0 - 0.05:
            seen_empty = True
            if v["rows"] > 0:
                return time.time() - t0
        time.sleep(POLL)
    return None if seen_empty else float("nan")


def fig(values):
    got = sorted(v for v in values if v is not None)
    if not got:
        return "never"
    missing = len(values) - len(got)
    return f"min {got[0]:.2f} s, median {statistics.median(got):.2f} s" + (f" ({missing} never)" if missing else "")


def main():
    program, rounds = sys.argv[1], int(sys.argv[2])
    files = sorted(glob.glob(os.path.join(REAL, "*.txt.gz")))
    if len(files) < 5:
        print("SKIP: real logs are missing: " + REAL)
        return 0
    root = tempfile.mkdtemp(prefix="quellmir-history-start-")
    try:
        logs = os.path.join(root, "logs")
        os.makedirs(logs)
        log = os.path.join(logs, LOG_NAME)
        with open(log, "wb") as out:
            for name in files[:5]:
                with gzip.open(name, "rb") as f:
                    shutil.copyfileobj(f, out)
        size_mb = os.path.getsize(log) / 1e6
        data_home = os.path.join(root, "data")
        # The five runs reach the history through the program itself: a first start backfills the log.
        app = App(program, root, "seed")
        app.wait_for(PAGE_READY)
        app.eval(f"localStorage.setItem('quellmir.watch.dir', {json.dumps(logs)}); setTimeout(() => location.reload(), 0); return true")
        deadline = time.time() + 900
        while history_count(data_home) < 5 and time.time() < deadline:
            time.sleep(0.5)
        time.sleep(2)
        quit_app(app)
        if history_count(data_home) < 5:
            print(f"history start: the seeding start saved {history_count(data_home)} of 5 runs; not measured")
            return 0
        print(f"history start: 5 runs in the history; the watched log holds 5 runs ({size_mb:.0f} MB); "
              f"{os.cpu_count()} cores, load average {open('/proc/loadavg').read().split()[0]}")
        with_backfill, reference, reload_times, pages, scans = [], [], [], [], []
        for i in range(rounds):
            # The reference: the same start with no folder to watch (side by side, same machine state).
            app = App(program, root, f"noscan{i}")
            app.wait_for(PAGE_READY)
            app.eval("localStorage.removeItem('quellmir.watch.dir'); return true")
            quit_app(app)
            app, page, rows, _ = time_start(program, root, f"ref{i}")
            reference.append(rows)
            quit_app(app)
            # With the backfill: the folder remembered, so the page starts watching it as it mounts.
            app = App(program, root, f"set{i}")
            app.wait_for(PAGE_READY)
            app.eval(f"localStorage.setItem('quellmir.watch.dir', {json.dumps(logs)}); return true")
            quit_app(app)
            app, page, rows, scanned = time_start(program, root, f"run{i}")
            with_backfill.append(rows)
            pages.append(page)
            scans.append(scanned)
            # A reload while the backfill's runs are imported.
            reload_times.append(time_reload(app))
            quit_app(app)
            print(f"  round {i + 1}: rows at {rows if rows is None else round(rows, 2)} s with the backfill "
                  f"(page answered at {page if page is None else round(page, 2)} s, scan ended at "
                  f"{scanned if scanned is None else round(scanned, 2)} s), reload → rows "
                  f"{reload_times[-1] if reload_times[-1] is None else round(reload_times[-1], 2)} s; "
                  f"reference rows at {reference[-1] if reference[-1] is None else round(reference[-1], 2)} s; "
                  f"load {open('/proc/loadavg').read().split()[0]}")
        print(f"history rows on screen after the process start, {rounds} rounds (min, median):")
        print(f"  with the backfill of 5 runs running: {fig(with_backfill)}")
        print(f"  reference, no folder watched:        {fig(reference)}")
        print(f"  the page's first answer:             {fig(pages)}")
        print(f"  the backfill scan's end:             {fig(scans)}")
        print(f"  after a reload during the backfill:  {fig(reload_times)}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
