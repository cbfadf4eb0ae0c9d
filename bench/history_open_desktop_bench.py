"""A saved run opened from the History tab in the desktop program (WebKitGTK under Xvfb): the click to its
Overview painted and to its replay ready, against the History tab shown again, interleaved round by round, and
the CPU the whole program spends on one open (the click until it is quiet again: a figure the machine's load
does not stretch). The run is saved by the program itself: the log is chosen through the page's file input as a
player's drop would. QUELLMIR_HISTORY_BEFORE_PROGRAM=<another program built with the test hooks> runs beside it,
round by round.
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
sys.path.insert(0, HERE)
from idle_desktop_bench import cpu_ms, tree  # noqa: E402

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


def tree_cpu(app):
    return sum(cpu_ms(p) or 0 for p in tree(app.proc.pid))


def until_quiet(app, limit=60):
    """Waits until the whole program spends under 10 % of a core over half a second (at most `limit` s)."""
    end = time.time() + limit
    last = tree_cpu(app)
    while time.time() < end:
        time.sleep(0.5)
        now = tree_cpu(app)
        if now - last < 50:
            return
        last = now


def start(program, log, tag):
    """A program with the log saved in its history and the History tab shown."""
    root = tempfile.mkdtemp(prefix="quellmir-history-open-")
    history = os.path.join(root, "data", "app.quellmir.desktop", "history")
    os.makedirs(history)
    # The history folder is the one the shell lets the page read; the page takes the log from there.
    staged = os.path.join(history, "bench-log.txt")
    shutil.copyfile(log, staged)
    app = App(program, root, tag)
    app.wait_for(READY)
    app.eval(CHOOSE_JS % {"path": json.dumps(staged), "name": json.dumps(os.path.basename(log))})
    app.wait_for("return !!document.querySelector('.run-summary')", 180)
    app.eval("document.querySelector('[data-tour=\"history\"]').click(); return true")
    app.wait_for(LISTED, 120)
    os.remove(staged)
    until_quiet(app)
    return app, root


def one_round(app, body, fig):
    app.eval("document.querySelector('[data-tour=\"history\"]').click(); return true")
    app.wait_for(LISTED, 60)
    fig.setdefault("ref", []).append(app.eval("const __MODE__ = 'reference';\n" + body)["ms"])
    cpu = tree_cpu(app)
    last = app.eval("const __MODE__ = 'open';\n" + body)
    fig.setdefault("overview", []).append(last["overview"])
    fig.setdefault("replay", []).append(last["replay"])
    for name, ms in last["stages"].items():
        if ms is not None:
            fig.setdefault("stages", {}).setdefault(name, []).append(ms)
    app.wait_for(SETTLED, 180)
    until_quiet(app)
    fig.setdefault("cpu", []).append(tree_cpu(app) - cpu)
    fig["last"] = last


def main():
    program, log = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with open(os.path.join(HERE, "history-open.page.js")) as f:
        body = f.read()
    programs = [("now", program)]
    if os.environ.get("QUELLMIR_HISTORY_BEFORE_PROGRAM"):
        programs.append(("before", os.environ["QUELLMIR_HISTORY_BEFORE_PROGRAM"]))
    apps = {}
    try:
        for name, prog in programs:
            apps[name] = start(prog, log, "history-open-" + name)
        figures = {name: {} for name, _ in programs}
        for r in range(rounds):
            for name, _ in programs if r % 2 == 0 else list(reversed(programs)):
                one_round(apps[name][0], body, figures[name])
        print(f"history open, desktop program (WebKitGTK under Xvfb): a saved run from the History tab, {rounds} rounds"
              f"{', interleaved with the program before' if len(programs) > 1 else ''}; load average "
              f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
        for name, _ in programs:
            fig = figures[name]
            print(f"  {name}:")
            print(f"  to the Overview painted (target ≤ 300 ms)   {fmt(fig['overview'])}")
            print(f"  to the replay ready (target ≤ 1500 ms)      {fmt(fig['replay'])}")
            print(f"  reference (History tab shown again)         {fmt(fig['ref'])}")
            print(f"  CPU of one open, whole program (to quiet)   {fmt(fig['cpu'])}")
            print("  the road's stages (the replay's floor, in this run):")
            for stage, xs in fig.get("stages", {}).items():
                print(f"    {stage:<40} {fmt(xs)}")
            last = fig["last"]
            print("  last round's marks (ms after the click): " + ", ".join(f"{n} {t}" for n, t in last["marks"]))
            counts = {k: v for k, v in (last.get("counts") or {}).items()}
            if counts:
                print("  last round's shell requests: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    finally:
        for app, root in apps.values():
            app.kill()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
