"""Log files changing under the watcher, end to end: the real program, hidden in the tray, saves and announces a run
that ends just before a new log appears and a run written over a log truncated and refilled within one poll; an old
log copied into the folder brings no notice and no entry.

Usage: watch_e2e.py <real program> <artifact dir>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import check, run_checks  # noqa: E402
from intake_e2e import RESULT, complete_entry, history_entries, notices, prepare, run_bytes, start, wait_until  # noqa: E402

FIRST = ("WoWCombatLog-050923_172619_7_freehold.txt.gz", "Freehold", 7)
SECOND = ("WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz", "The Vortex Pinnacle", 10)
LIVE = "return document.querySelector('[data-testid=watch-status]').getAttribute('aria-label') === 'Log watching: live'"


def run_notices(log, before):
    return [body for title, body in notices(log)[before:] if title == "Quellmir — new run"]


def saved(data_home):
    return [m for m in history_entries(data_home) if complete_entry(m)]


def main():
    program, artifacts, root, data_home, daemon, notify_log = prepare("quellmir-watch-")
    apps = []

    def checks():
        live_dir = os.path.join(root, "live")
        os.makedirs(live_dir)
        old_log = os.path.join(live_dir, "WoWCombatLog-010125_120000.txt")
        new_log = os.path.join(live_dir, "WoWCombatLog-010125_130000.txt")
        first, second = run_bytes(FIRST[0]), run_bytes(SECOND[0])
        half = len(first) // 2
        with open(old_log, "wb") as f:
            f.write(first[:half])
        app = start(program, root, "watch", live_dir)
        apps.append(app)
        check("watching starts at mount", app.wait_for(LIVE, timeout=30))
        check("close hides the window", app.op(op="close", label="main").get("ok") is True)
        time.sleep(2)  # the first half is read
        before = len(notices(notify_log))

        # 1. The run ends, and a new log appears at once: both inside one poll.
        with open(old_log, "ab") as f:
            f.write(first[half:])
        with open(new_log, "wb") as f:
            f.write(b"".join(second.splitlines(keepends=True)[:4]))
        entries = wait_until("first entry", lambda: saved(data_home), 120)
        check("the run that ended before the new log is saved", len(entries) == 1, entries)
        shown = wait_until("first notice", lambda: run_notices(notify_log, before), 30)
        check("and announced", len(shown) == 1 and re.fullmatch(rf"{FIRST[1]} \+{FIRST[2]} — {RESULT}", shown[0]), shown)

        # 2. The new log truncated and refilled with a whole run, past its old length, before the next poll.
        time.sleep(2)
        with open(new_log, "wb") as f:
            f.write(second)
        entries = wait_until("second entry", lambda: len(saved(data_home)) >= 2 and saved(data_home), 120)
        check("the refilled log's run is saved", len(entries or []) == 2, entries)
        shown = wait_until("second notice", lambda: len(run_notices(notify_log, before)) >= 2 and run_notices(notify_log, before), 30)
        check("and announced", bool(shown) and re.fullmatch(rf"{SECOND[1]} \+{SECOND[2]} — {RESULT}", shown[-1]), shown)

        # 3. An old log copied in, newest by its time: its run was announced already.
        shutil.copyfile(old_log, os.path.join(live_dir, "WoWCombatLog-010125_140000.txt"))
        time.sleep(8)  # several polls, and time to parse a run had one been taken
        check("a copied log brings no notice", len(run_notices(notify_log, before)) == 2, run_notices(notify_log, before))
        check("and no entry", len(history_entries(data_home)) == 2, history_entries(data_home))
        # As the user finds it: both runs on the History tab, once each.
        check("tray Show brings the window back", app.op(op="tray", entry="show").get("ok") is True)
        titles = app.wait_for("const t = [...document.querySelectorAll('li.row .title')].map((e) => e.textContent);"
                              " return t.length >= 2 && t", 60)
        check("the History tab lists both runs once", sorted(titles or []) == sorted([FIRST[1], SECOND[1]]), titles)
        time.sleep(0.5)
        check("screenshot of the History tab", app.op(op="screenshot", path=os.path.join(artifacts, "watch-history.png")).get("ok") is True)
        app.op(op="exit", code=0)
        check("exit with code 0", app.wait_exit() == 0)

    return run_checks(checks, apps, root, artifacts, "watch-", daemon=daemon)


if __name__ == "__main__":
    sys.exit(main())
