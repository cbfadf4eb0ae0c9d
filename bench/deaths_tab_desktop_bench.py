"""The Deaths tab in the real program: from a click on the rail's "Deaths" to the tab painted, over the longest real
key and over a long seeded key with about fifty deaths, against the History tab's switch in the same page (the
reference). Each log is dropped onto the window as a page event, as the drop screen takes a file.

Usage: deaths_tab_desktop_bench.py <program built with the test hooks> <rounds> <log> [<log> ...]
Runs under run.sh (Xvfb and a private session bus). Prints figures; never fails on them.
"""
import os
import shutil
import statistics
import sys
import tempfile
import time
import json

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_bench import App, quit_app  # noqa: E402

READY = "return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ && !!document.querySelector('[data-tour=history]')"

# The log, read from the history folder (the one folder the page may read), dropped onto the window.
DROP_JS = r"""
const bytes = await window.__QUELLMIR_INTERNALS__.invoke('plugin:fs|read_file', { path: %(path)s });
const file = new File([bytes], %(name)s, { type: 'text/plain' });
const dt = new DataTransfer();
dt.items.add(file);
const target = document.querySelector('.app');
for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
return true;
"""
# A click on a rail item, timed in the page to the frame painted after it; what the tab shows, counted then.
SWITCH_JS = r"""
const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
await painted();
const t0 = performance.now();
document.querySelector('[data-tour=%(tab)s]').click();
await painted();
const ms = performance.now() - t0;
const cards = document.querySelectorAll('[data-testid=death-card]').length;
const charts = document.querySelectorAll('[data-testid=autopsy-chart]').length;
// Then the charts of the cards the tab came with, built one per task after it.
const first = [...document.querySelectorAll('[data-testid=death-card]')];
while (first.some((c) => c.querySelector('[data-testid=autopsy-slot]'))) await new Promise((r) => setTimeout(r, 5));
return { ms, cards, charts, complete: performance.now() - t0, open: !!document.querySelector('[data-tour=%(tab)s].active') };
"""
# Two clicks on "Deaths" while it is drawn, as a user who thinks the first did nothing: the tab must stay open.
DOUBLE_JS = r"""
const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
document.querySelector('[data-tour=overview]').click();
await painted();
const b = document.querySelector('[data-tour=deaths]');
b.click();
setTimeout(() => b.click(), 0);
await painted();
await new Promise((r) => setTimeout(r, 300));
await painted();
return !!document.querySelector('[data-tour=deaths].active') && !!document.querySelector('[data-testid=deaths-view]');
"""



def fig(values):
    return f"min {min(values):6.0f} ms, median {statistics.median(values):6.0f} ms"


def main():
    program, rounds, logs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    root = tempfile.mkdtemp(prefix="quellmir-deaths-bench-")
    app = None
    try:
        app = App(program, root, "deaths")
        app.wait_for(READY)
        folder = app.eval("return await window.__QUELLMIR_INTERNALS__.invoke('default_history_dir')")
        print(f"deaths tab in the desktop program; {os.cpu_count()} cores, load average {open('/proc/loadavg').read().split()[0]}")
        for log in logs:
            name = os.path.basename(log)
            inside = os.path.join(folder, "bench-" + name)
            shutil.copyfile(log, inside)
            try:
                app.eval(DROP_JS % {"path": json.dumps(inside), "name": json.dumps(name)})
                app.wait_for("return !!document.querySelector('[data-testid=report]')", timeout=600)
            finally:
                os.remove(inside)
            time.sleep(2)
            deaths, complete, reference = [], [], []
            cards = charts = 0
            for _ in range(rounds):
                app.eval(SWITCH_JS % {"tab": "overview"})
                r = app.eval(SWITCH_JS % {"tab": "deaths"})
                deaths.append(r["ms"])
                complete.append(r["complete"])
                cards, charts = r["cards"], r["charts"]
                reference.append(app.eval(SWITCH_JS % {"tab": "history"})["ms"])
            stays = app.eval(DOUBLE_JS)
            print(f"  {name} ({os.path.getsize(log) / 1e6:.0f} MB): {cards} death cards, {charts} autopsy charts drawn with the tab")
            print(f"    click on Deaths to the tab painted:   {fig(deaths)} ({rounds} rounds)")
            print(f"    ... to those cards' charts drawn:     {fig(complete)}")
            print(f"    reference, the History tab's switch:  {fig(reference)}")
            print(f"    a second click while it is drawn leaves the tab open: {stays}")
    finally:
        if app is not None:
            quit_app(app)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
