"""A watched folder that stops answering, end to end: the real program watches a folder on a "share" (a preloaded
shim holds every call below it while a flag file exists, as a network share gone away holds its callers). While
the share does not answer, the program's commands and the history reads answer, the Logs folder lookup ends in
its bounded time, another folder is watched at once, a start with the stalled folder remembered leaves the page
working, and Quit ends the program.

Usage: stall_e2e.py <real program> <artifact dir> <stall shim>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import check, run_checks  # noqa: E402
from intake_e2e import PAGE_READY, complete_entry, history_entries, prepare, run_bytes, skip, start, wait_until  # noqa: E402

SHARE_RUN = "WoWCombatLog-050923_172619_7_freehold.txt.gz"
LOCAL_RUN = "WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz"
INVOKE = "window.__QUELLMIR_INTERNALS__.invoke"
STATUS = "return document.querySelector('[data-testid=watch-status]')?.getAttribute('aria-label')"


def timed(app, script):
    """Runs a script in the page; answers its value and the seconds it took."""
    t0 = time.time()
    value = app.eval(script)
    return value, time.time() - t0


def saved(data_home):
    return [m for m in history_entries(data_home) if complete_entry(m)]


def main():
    shim = sys.argv[3] if len(sys.argv) > 3 else ""
    if not os.path.isfile(shim):
        skip("the stall shim is missing: " + shim)
    program, artifacts, root, data_home, daemon, _log = prepare("quellmir-stall-")
    share, local = os.path.join(root, "share"), os.path.join(root, "local")
    down = os.path.join(root, "share-is-down")
    prefix = os.path.join(share, "prefix")
    os.makedirs(os.path.join(prefix, "drive_c", "Program Files (x86)", "World of Warcraft", "_retail_", "Logs"))
    os.makedirs(local)
    with open(os.path.join(share, "WoWCombatLog-010125_120000.txt"), "wb") as f:
        f.write(run_bytes(SHARE_RUN))
    with open(os.path.join(local, "WoWCombatLog-010125_130000.txt"), "wb") as f:
        f.write(run_bytes(LOCAL_RUN))
    os.environ.update({
        "LD_PRELOAD": shim,
        "QUELLMIR_STALL_BELOW": share,
        "QUELLMIR_STALL_WHILE": down,
        "WINEPREFIX": prefix,  # a Logs folder candidate on the share
        # The shim comes before the sanitizers' runtime.
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
    })
    apps = []

    def checks():
        app = start(program, root, "stall", share)
        apps.append(app)
        check("watching the share starts", app.wait_for(f"{STATUS} === 'Log watching: live'", 60) is True)
        wait_until("the share's run saved", lambda: saved(data_home), 120)
        check("the share's run is saved", len(saved(data_home)) == 1, history_entries(data_home))

        # The share stops answering; the next poll sits in it.
        open(down, "w").close()
        time.sleep(3)
        value, took = timed(app, f"return await {INVOKE}('is_debug_build')")
        check("a command answers while the watched folder does not", value is True or value is False, value)
        folder, took_dir = timed(app, f"return await {INVOKE}('default_history_dir')")
        listing, took_read = timed(app, f"return (await {INVOKE}('plugin:fs|read_dir', {{path: {folder!r}}})).length")
        check("the history folder is read while the watched folder does not answer", isinstance(listing, int) and listing >= 1, listing)
        found, took_lookup = timed(app, f"return await {INVOKE}('log_dir_candidates')")
        check("the Logs folder lookup answers, leaving out the folder that does not", found == [], found)
        print(f"figures: while the share stalls: a command {took:.2f} s, history folder {took_dir:.2f} s, its listing"
              f" {took_read:.2f} s, the Logs folder lookup {took_lookup:.2f} s (bounded at 2 s)", flush=True)

        # Another folder, chosen meanwhile, is watched at once and its run arrives.
        value, took = timed(app, f"return await {INVOKE}('start_watching', {{dir: {local!r}}})")
        check("another folder is watched while the first does not answer", value is None, value)
        wait_until("the local run saved", lambda: len(saved(data_home)) >= 2, 120)
        check("the other folder's run is saved", len(saved(data_home)) == 2, history_entries(data_home))
        print(f"figures: start_watching of another folder {took:.2f} s", flush=True)

        # The stalled folder remembered at the page's start: the page works, the watch waits for its folder.
        app.eval(f"localStorage.setItem('quellmir.watch.dir', {share!r}); setTimeout(() => location.reload(), 0); return true")
        time.sleep(0.5)
        app.wait_for(PAGE_READY, 60)
        rows = app.wait_for("const n = document.querySelectorAll('li.row').length; return n >= 2 && n", 60)
        check("the history list shows at start with the stalled folder remembered", rows == 2, rows)
        check("the watch is still testing its folder", app.eval(STATUS) == "Log watching: scanning", app.eval(STATUS))
        app.op(op="screenshot", path=os.path.join(artifacts, "stall-start.png"))

        # Quit while the share still does not answer.
        t0 = time.time()
        app.op(op="exit", code=0)
        code = app.wait_exit(timeout=60)
        quit_took = time.time() - t0
        check("Quit ends the program while the watched folder does not answer", code == 0, code)
        print(f"figures: Quit took {quit_took:.2f} s with the share stalled", flush=True)

    return run_checks(checks, apps, root, artifacts, "stall-", daemon=daemon, cleanup=lambda: os.path.exists(down) and os.remove(down))


if __name__ == "__main__":
    sys.exit(main())
