"""The replay view in the desktop program's web view (WebKitGTK) under Xvfb: frames per second, the
95th-percentile frame and the CPU of the program's whole process tree per frame while playing at 1x and 8x (split
into the web process's main thread, with the script inside the frames by timing marks, and the threads that
composite and raster the frames: under Xvfb their GL is llvmpipe on the CPU),
and a click to the first frame at the new moment (split on the page's thread into the click's script, the
style and layout after it and the frame's paint, beside its floors: a click that only repaints the same area, and
one that repaints the replay's whole box with its same content);
beside the start page's own frame rate in the same
program and round, and the engine's floor at the view's size: the replay still while 1, 2, 4, 8 or 12 tiny marks
over its visible area change each frame (8 changed places are still painted one by one, 12 as their union, so the
whole area is repainted), with the number of places a playing frame changes at 1x and 8x to set it against. The logs
go into the page's file input as the player's pick would.
QUELLMIR_REPLAY_BEFORE_PROGRAM=<another program built with the test hooks> is measured in the same rounds,
interleaved.
Usage: replay_view_desktop_bench.py <program built with test hooks> <build dir> [seconds] [rounds]"""
import base64
import gzip
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "tests", "e2e"))
sys.path.insert(0, HERE)
from shell_e2e import App  # noqa: E402
from idle_desktop_bench import cpu_ms, tree  # noqa: E402

REAL = os.path.join(HERE, "..", "..", "shared", "testdata", "real")
LOGS = [
    ("Uldaman +10 (29 min, real)", os.path.join(REAL, "mplus-df-10.1-dated", "WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz")),
    ("Nexus-King Salhadaar pull (24 players)", os.path.join(REAL, "raid-manaforge-2026", "enc-3134-pull-1-nexus-king-salhadaar.log.gz")),
]
# Changing places per frame for the engine's floor: up to 8 it paints them one by one, 12 as their union.
PLACES = (1, 2, 4, 8, 12)
READY = "return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ && !!document.querySelector('input[type=file]')"

# The in-page probes, shared with the Chromium driver.
with open(os.path.join(HERE, "replay-view-probes.js"), encoding="utf-8") as f:
    PROBES = f.read()


def probe(app, call):
    return app.eval(PROBES + "\nreturn await " + call)


def button(app, text):
    app.eval("const b = [...document.querySelectorAll('[data-testid=replay] button')].find((x) => x.textContent.trim() === %r);"
             " if (b) b.click(); return !!b" % text)


TICK = os.sysconf("SC_CLK_TCK")


def threads(pids):
    """CPU ms of every thread of the processes, with the process's and the thread's names."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                process = f.read().strip()
            for t in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    stat = f.read()
                fields = stat[stat.rindex(")") + 2:].split()
                out[(p, t)] = (process, stat[stat.index("(") + 1:stat.rindex(")")], (int(fields[11]) + int(fields[12])) * 1000 / TICK)
        except OSError:
            pass
    return out


def faults(pids):
    """Minor page faults of the processes so far: fresh memory touched (a frame painted into new memory pays one
    per 4 KiB page)."""
    n = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            n += int(stat[stat.rindex(")") + 2:].split()[7])
        except OSError:
            pass
    return n


def kind(process, thread):
    """The web process's main thread (the page's script, style, layout and paint), the threads that composite
    and raster its frames (with no GPU under Xvfb, GL runs on the CPU in llvmpipe's threads), or the rest."""
    if process.startswith("WebKitWebProces") and thread == process:
        return "page"
    if any(k in thread for k in ("Compositor", "Skia", "llvmpipe", "GPU", "Raster")):
        return "compositing"
    return "other"


def frames(app, seconds, call="frameStampsAndScript(%d)"):
    pids = tree(app.proc.pid)
    before = threads(pids)
    faulted = faults(pids)
    seen = probe(app, call % int(seconds * 1000))
    faulted = faults(pids) - faulted
    after = threads(pids)
    stamps = seen["stamps"]
    spent = {"page": 0.0, "compositing": 0.0, "other": 0.0}
    for key, (process, thread, ms) in after.items():
        if key in before:
            spent[kind(process, thread)] += ms - before[key][2]
    deltas = sorted(b - a for a, b in zip(stamps, stamps[1:])) or [float(seconds * 1000)]
    n = max(1, len(stamps) - 1)
    return {"area": seen.get("area"), "fps": (len(stamps) - 1) / max(stamps[-1] - stamps[0], seconds * 1000 / 2) * 1000, "p95": deltas[min(len(deltas) - 1, int(len(deltas) * 0.95))],
            "cpu": sum(spent.values()) / n, "faults": faulted / n, "page": spent["page"] / n, "compositing": spent["compositing"] / n, "script": seen["script"] / n}


def load(app, path):
    data = base64.b64encode(open(path, "rb").read()).decode()
    name = os.path.basename(path)[:-3]
    app.eval("const bin = Uint8Array.from(atob(%r), (c) => c.charCodeAt(0));"
             " const text = await new Response(new Blob([bin]).stream().pipeThrough(new DecompressionStream('gzip'))).blob();"
             " const dt = new DataTransfer(); dt.items.add(new File([text], %r, { type: 'text/plain' }));"
             " const input = document.querySelector('input[type=file]'); input.files = dt.files;"
             " input.dispatchEvent(new Event('change', { bubbles: true })); return true" % (data, name))
    app.wait_for("return !!document.querySelector('[data-testid=replay-clock]')", 600)


def measure(program, root, tag, seconds):
    """Every log in one fresh program: the reference first, then each log's speeds and clicks."""
    app = App(program, root, tag)
    out = {}
    try:
        app.wait_for(READY, 120)
        # A hidden window gets no frames: show it as the tray would.
        app.op(op="tray", entry="show")
        time.sleep(2)
        out["reference"] = frames(app, 3)
        out["window"] = app.eval("return innerWidth + '×' + innerHeight")
        for label, path in LOGS:
            if not os.path.exists(path):
                continue
            app.eval("setTimeout(() => location.reload(), 0); return true")
            time.sleep(0.5)
            app.wait_for(READY, 120)
            load(app, path)
            time.sleep(1)
            # The engine's floor at this view's size: the replay still, a few tiny marks over its visible area
            # changing each frame. Many changed places are painted as their union, the whole area; few, one by one.
            # The page settles after the load first (its last work would land in the first floor measured).
            frames(app, 2, "repaintMarks(1, %d)")
            for places in PLACES:
                out[(label, "floor %d" % places)] = frames(app, 3, "repaintMarks(%d, %%d)" % places)
            for speed in ("1×", "8×"):
                probe(app, "clickToFrame('.chart', 0.1)")
                button(app, speed)
                button(app, "play")
                out[(label, speed)] = frames(app, seconds)
                # Counted apart from the timed frames: the observer has a cost of its own.
                out[(label, speed + " places")] = probe(app, "placesPerFrame(3000)")
                button(app, "pause")
            # The program's CPU over the clicks beside their wall time: a loaded machine stretches the wait for a frame.
            pids = tree(app.proc.pid)
            before = {p: cpu_ms(p) for p in pids}
            clicks = [probe(app, "clickToFrame(%r, %f)" % (".chart" if k % 2 else ".mark.death, .mark", 0.2 + 0.09 * k)) for k in range(7)]
            spent = sum((cpu_ms(p) or 0) - (before.get(p) or 0) for p in pids if before.get(p) is not None)
            out[(label, "click")] = statistics.median(clicks)
            out[(label, "click cpu")] = spent / len(clicks)
            # Where a click's time goes on the page's thread, and its floor: a click that only repaints the
            # same area, with no script.
            parts = [probe(app, "clickParts(%r, %f)" % (".chart" if k % 2 else ".mark.death, .mark", 0.25 + 0.09 * k)) for k in range(7)]
            for part in ("script", "layout", "paint"):
                out[(label, "click " + part)] = statistics.median(p[part] for p in parts)
            out[(label, "click floor")] = statistics.median(probe(app, "repaintClick(12)") for _ in range(7))
            out[(label, "click floor same")] = statistics.median(probe(app, "repaintSameClick()") for _ in range(7))
    finally:
        app.kill()
    return out


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    programs = [("now", program)]
    if os.environ.get("QUELLMIR_REPLAY_BEFORE_PROGRAM"):
        programs.append(("before", os.environ["QUELLMIR_REPLAY_BEFORE_PROGRAM"]))
    if not any(os.path.exists(p) for _, p in LOGS):
        print("replay view, desktop program: SKIP (real logs not found under %s)" % REAL)
        return
    root = tempfile.mkdtemp(prefix="replay-desktop-")
    figures = {}
    print(f"replay view in the desktop program (WebKitGTK under Xvfb): {rounds} round(s), {seconds:.0f} s per speed; "
          f"load average {' '.join(open('/proc/loadavg').read().split()[:3])}", flush=True)
    try:
        for r in range(1, rounds + 1):
            for name, prog in programs if r % 2 else list(reversed(programs)):
                m = measure(prog, root, f"{name}-{r}", seconds)
                for key, value in m.items():
                    figures.setdefault((name, key), []).append(value)
                line = [f"round {r} {name:<6} window {m['window']}: reference {m['reference']['fps']:.1f} fps"]
                for label, _ in LOGS:
                    if (label, "1×") in m:
                        line.append(f"{label}: 1× {m[(label, '1×')]['fps']:.1f} fps, 8× {m[(label, '8×')]['fps']:.1f} fps, "
                                    f"click → frame {m[(label, 'click')]:.1f} ms ({m[(label, 'click cpu')]:.0f} ms CPU; "
                                    f"floors {m[(label, 'click floor')]:.1f} / {m[(label, 'click floor same')]:.1f} ms)")
                print("; ".join(line), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def span(xs, unit, digits=1):
        return f"min {min(xs):.{digits}f} median {statistics.median(xs):.{digits}f}{unit}"

    print(f"\nsummary over {rounds} round(s) (min, median), desktop program (WebKitGTK):")
    for name, _ in programs:
        refs = figures[(name, "reference")]
        print(f"reference {name}: start page at rest {span([x['fps'] for x in refs], ' fps')}")
        for label, _ in LOGS:
            for speed in ("1×", "8×"):
                xs = figures.get((name, (label, speed)))
                if xs:
                    print(f"replay {speed} {name} (WebKitGTK): {label}: {span([x['fps'] for x in xs], ' fps')} (target ≥ 55 fps); "
                          f"p95 frame {span([x['p95'] for x in xs], ' ms')}; CPU per frame, whole program {span([x['cpu'] for x in xs], ' ms')}: "
                          f"the page's thread {span([x['page'] for x in xs], ' ms')} (script {span([x['script'] for x in xs], ' ms')}), "
                          f"compositing and raster threads {span([x['compositing'] for x in xs], ' ms')}; "
                          f"page faults per frame {span([x['faults'] for x in xs], '', 0)}")
            under = None
            for places in PLACES:
                xs = figures.get((name, (label, "floor %d" % places)))
                if xs:
                    what = "the whole area repainted" if places > 8 else "the places repainted one by one"
                    print(f"engine floor {name} (WebKitGTK): {label}: the replay still, {places} tiny mark(s) over its visible area "
                          f"({xs[0]['area']}) changing each frame, {what}: {span([x['fps'] for x in xs], ' fps')}; "
                          f"CPU per frame, whole program {span([x['cpu'] for x in xs], ' ms')}: the page's thread {span([x['page'] for x in xs], ' ms')}; "
                          f"page faults per frame {span([x['faults'] for x in xs], '', 0)}")
                    if under is None and statistics.median(x['fps'] for x in xs) < 55:
                        under = places
            if figures.get((name, (label, "floor 1"))):
                print(f"engine floor {name} (WebKitGTK): {label}: under 55 fps (median) from "
                      + (f"{under} changing place(s) per frame" if under else f"none of {', '.join(map(str, PLACES))} changing places per frame"))
            for speed in ("1×", "8×"):
                runs = figures.get((name, (label, speed + " places")))
                if runs:
                    every = sorted(n for counts in runs for n in counts) or [0]
                    print(f"replay {speed} {name}: {label}: places one frame changes (outermost changed elements), over "
                          f"{len(every)} frames: median {statistics.median(every):.0f}, 90th percentile "
                          f"{every[min(len(every) - 1, int(len(every) * 0.9))]}, most {every[-1]}; share of frames with more than 8: "
                          f"{sum(n > 8 for n in every) / len(every) * 100:.0f} %")
            xs = figures.get((name, (label, "click")))
            if xs:
                cpu = figures[(name, (label, "click cpu"))]
                print(f"replay click → frame {name} (WebKitGTK): {label}: {span(xs, ' ms')} (target ≤ 50 ms); "
                      f"CPU per click, whole program {span(cpu, ' ms')}; on the page's thread: the click's script "
                      f"{span(figures[(name, (label, 'click script'))], ' ms')}, style and layout {span(figures[(name, (label, 'click layout'))], ' ms')}, "
                      f"the frame's paint {span(figures[(name, (label, 'click paint'))], ' ms')}")
                print(f"replay click floor {name} (WebKitGTK): {label}: a click that only repaints the same area (12 tiny marks "
                      f"over it change, no script) {span(figures[(name, (label, 'click floor'))], ' ms')}; a click that only "
                      f"repaints the replay's whole box with its same content (no pixel changes, no script) "
                      f"{span(figures[(name, (label, 'click floor same'))], ' ms')}")


if __name__ == "__main__":
    main()
