"""CPU the desktop program costs at rest under Xvfb: the program and every process it started (the web view's
processes), over a stretch with the window shown and no run, with a run on screen, and (the reference) with the
window hidden in the tray, interleaved round by round. The page watches a folder throughout, as a player's does.
Usage: idle_desktop_bench.py <program built with test hooks> [seconds] [rounds]"""
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "tests", "e2e"))
from shell_e2e import App  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
READY = ("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ "
         "&& !!document.querySelector('[data-testid=watch-status]')")
ENDLESS_JS = ("return document.getAnimations().filter(a => a.playState === 'running' && "
              "a.effect && a.effect.getTiming().iterations === Infinity).map(a => a.animationName || 'animation')")


def tree(root):
    """The process and all its descendants."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(pid))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_ms(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / TICK


def at_rest(app, seconds):
    """CPU ms per minute of the whole tree over `seconds`, once two quiet seconds have passed (at most 30 s)."""
    for _ in range(30):
        before = {p: cpu_ms(p) for p in tree(app.proc.pid)}
        time.sleep(1)
        spent = sum((cpu_ms(p) or 0) - (before.get(p) or 0) for p in tree(app.proc.pid) if p in before)
        if spent < 30:
            break
    before = {p: cpu_ms(p) for p in tree(app.proc.pid)}
    time.sleep(seconds)
    spent = 0.0
    for p in tree(app.proc.pid):
        now = cpu_ms(p)
        if now is not None:
            spent += now - (before.get(p) or 0)
    return spent * 60 / seconds


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    root = tempfile.mkdtemp(prefix="idle-desktop-")
    watch = os.path.join(root, "Logs")
    os.makedirs(watch)
    app = App(program, root, "idle")
    try:
        app.wait_for("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__")
        app.eval(f"localStorage.setItem('quellmir.watch.dir', {watch!r}); setTimeout(() => location.reload(), 0); return true")
        time.sleep(0.5)
        app.wait_for(READY)
        figures = {"window shown, no run": [], "window shown, run on screen": [], "window hidden (reference)": []}
        endless = {}
        loaded = False
        print(f"idle, desktop program (WebKitGTK under Xvfb): the program's whole process tree, {seconds:.0f} s per round, "
              f"{rounds} rounds", flush=True)
        for i in range(rounds):
            for scene in figures:
                if scene == "window hidden (reference)":
                    app.op(op="close")
                else:
                    app.op(op="tray", entry="show")
                    app.wait_for(READY)
                    if scene == "window shown, run on screen" and not loaded:
                        app.eval("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === "
                                 "'Try a Sample Log').click(); return true")
                        app.wait_for("return !!document.querySelector('.run-summary')", 180)
                        loaded = True
                    elif scene == "window shown, no run" and loaded:
                        # Back to the start screen: a fresh page.
                        app.eval("setTimeout(() => location.reload(), 0); return true")
                        time.sleep(0.5)
                        app.wait_for(READY)
                        loaded = False
                    time.sleep(3)
                ms = at_rest(app, seconds)
                figures[scene].append(ms)
                if scene != "window hidden (reference)":
                    endless[scene] = app.eval(ENDLESS_JS)
                print(f"  round {i + 1} {scene:<28} {ms / 1000:6.2f} s CPU/min", flush=True)
        print("idle, desktop program (target: next to no CPU, as with the window hidden):")
        for scene, xs in figures.items():
            print(f"  {scene:<28} min {min(xs) / 1000:.2f} s  median {statistics.median(xs) / 1000:.2f} s CPU/min")
        for scene, names in endless.items():
            print(f"  {scene}: endless animations: {', '.join(names) if names else 'none'}")
    finally:
        app.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
