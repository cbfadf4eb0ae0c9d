"""A saved run opened from the History tab in the desktop program (WebKitGTK under Xvfb): the click to its
Overview painted and to its replay ready, against the History tab shown again, interleaved round by round. The
run is saved by the program itself: the log is chosen through the page's file input as a player's drop would.
Usage: history_open_desktop_bench.py <program built with test hooks> <log> [rounds]"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "tests", "e2e"))
from shell_e2e import App  # noqa: E402

READY = "return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ && !!document.querySelector('input[type=file]')"
CHOOSE_JS = """
const bytes = await window.__QUELLMIR_INTERNALS__.invoke('plugin:fs|read_file', { path: %(path)s });
const file = new File([bytes], %(name)s, { type: 'text/plain' });
const dt = new DataTransfer();
dt.items.add(file);
const input = document.querySelector('input[type=file]');
input.files = dt.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return file.size;
"""
LISTED = "return !!document.querySelector('li.row button.open:not([disabled])')"
SETTLED = "return !document.querySelector('.status')?.textContent?.startsWith('Loading')"


def fmt(xs):
    return f"min {min(xs):7.1f} ms  median {statistics.median(xs):7.1f} ms"


def main():
    program, log = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with open(os.path.join(HERE, "history-open.page.js")) as f:
        body = f.read()
    root = tempfile.mkdtemp(prefix="quellmir-history-open-")
    history = os.path.join(root, "data", "app.quellmir.desktop", "history")
    os.makedirs(history)
    # The history folder is the one the shell lets the page read; the page takes the log from there.
    staged = os.path.join(history, "bench-log.txt")
    shutil.copyfile(log, staged)
    app = App(program, root, "history-open")
    try:
        app.wait_for(READY)
        app.eval(CHOOSE_JS % {"path": json.dumps(staged), "name": json.dumps(os.path.basename(log))})
        app.wait_for("return !!document.querySelector('.run-summary')", 180)
        app.eval("document.querySelector('[data-tour=\"history\"]').click(); return true")
        app.wait_for(LISTED, 120)
        os.remove(staged)
        overview, replay, ref = [], [], []
        last = None
        stages = {}
        for _ in range(rounds):
            app.eval("document.querySelector('[data-tour=\"history\"]').click(); return true")
            app.wait_for(LISTED, 60)
            ref.append(app.eval("const __MODE__ = 'reference';\n" + body)["ms"])
            last = app.eval("const __MODE__ = 'open';\n" + body)
            overview.append(last["overview"])
            replay.append(last["replay"])
            for name, ms in last["stages"].items():
                if ms is not None:
                    stages.setdefault(name, []).append(ms)
            app.wait_for(SETTLED, 180)
        print(f"history open, desktop program (WebKitGTK under Xvfb): a saved run from the History tab, {rounds} rounds")
        print(f"  to the Overview painted (target ≤ 300 ms)   {fmt(overview)}")
        print(f"  to the replay ready (target ≤ 1500 ms)      {fmt(replay)}")
        print(f"  reference (History tab shown again)         {fmt(ref)}")
        print("  the road's stages (the replay's floor, in this run):")
        for name, xs in stages.items():
            print(f"    {name:<40} {fmt(xs)}")
        print("  last round's marks (ms after the click): " + ", ".join(f"{n} {t}" for n, t in last["marks"]))
        counts = {k: v for k, v in (last.get("counts") or {}).items()}
        if counts:
            print("  last round's shell requests: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    finally:
        app.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
