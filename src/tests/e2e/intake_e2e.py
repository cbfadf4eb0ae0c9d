"""Live intake end to end: the real program, hidden in the tray, turns runs appended to a log into history entries
and desktop notices; a restart backfills a log of three runs; low-resource mode brings runs back as backfill.

Usage: intake_e2e.py <real program> <artifact dir>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import glob
import gzip
import json
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import App, check, start_notification_daemon, finish  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
REAL = os.path.join(REPO, "..", "shared", "testdata", "real", "mplus-df-10.1")
RUNS = [  # (file, dungeon as the notice names it, level)
    ("WoWCombatLog-050923_172619_7_freehold.txt.gz", "Freehold", 7),
    ("WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz", "The Vortex Pinnacle", 10),
    ("WoWCombatLog-051023_160438_14_the-underrot.txt.gz", "The Underrot", 14),
    ("WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz", "Uldaman: Legacy of Tyr", 10),
]
LATE_RUN = ("WoWCombatLog-051123_172416_12_halls-of-infusion.txt.gz", "Halls of Infusion", 12)
DATED_KEY = os.path.join(REPO, "..", "shared", "testdata", "real", "mplus-df-10.1-dated",
                         "WoWCombatLog-050923_172619_10_uldaman-legacy-of-tyr.txt.gz")
LOG_NAME = "WoWCombatLog-010125_120000.txt"
PAGE_READY = ("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ "
              "&& !!document.querySelector('[data-testid=watch-status]')")
RESULT = r"(Timed( ★+)?|Over time|Completed|Abandoned|In progress)( \d+:\d\d)?"


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(77)


def run_bytes(name):
    with gzip.open(os.path.join(REAL, name), "rb") as f:
        return f.read()


def append_in_pieces(path, data, pieces=7, pause=0.25):
    """Appends like the game does: in uneven pieces, cutting lines in the middle."""
    step = max(1, len(data) // pieces)
    with open(path, "ab") as f:
        for at in range(0, len(data), step):
            f.write(data[at:at + step])
            f.flush()
            time.sleep(pause)


def live_log(root, data):
    """A watched folder whose log holds only the header line so far; returns (folder, log, rest to append)."""
    live_dir = os.path.join(root, "live")
    os.makedirs(live_dir)
    log = os.path.join(live_dir, LOG_NAME)
    header_end = data.index(b"\n") + 1
    with open(log, "wb") as f:
        f.write(data[:header_end])
    return live_dir, log, data[header_end:]


def notices(log):
    """(title, body) of every Notify call the fake notification service recorded."""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    found = []
    for line in text.splitlines():
        if " Notify " not in line:
            continue
        # Notify app_name replaces_id app_icon summary body actions hints timeout
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', line)
        if len(strings) >= 4:
            found.append((strings[2], strings[3]))
    return found


def wait_until(what, probe, timeout):
    deadline = time.time() + timeout
    value = probe()
    while not value and time.time() < deadline:
        time.sleep(0.2)
        value = probe()
    return value


def history_entries(data_home):
    return sorted(glob.glob(os.path.join(data_home, "**", "history", "*", "meta.json"), recursive=True))


def complete_entry(meta):
    folder = os.path.dirname(meta)
    return all(os.path.getsize(os.path.join(folder, n)) > 0 for n in ("log.gz", "report.gz", "meta.json")
               if os.path.exists(os.path.join(folder, n))) and \
        all(os.path.exists(os.path.join(folder, n)) for n in ("log.gz", "report.gz"))


def start(program, root, tag, watch_dir=None, lowres=False):
    """Starts the program; with a folder (or a setting) the page is told to remember it and reloaded.
    Without, the page watches the folder it remembers from the previous start, as after a real restart."""
    app = App(program, root, tag)
    app.wait_for("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__")
    probe = app.eval("try { await window.__QUELLMIR_INTERNALS__.invoke('default_history_dir'); return 'ok'; }"
                     " catch (e) { return String(e); }")
    if probe != "ok":
        app.kill()
        skip("the program does not offer its commands yet: " + str(probe))
    if watch_dir is None and not lowres:
        app.wait_for(PAGE_READY)
        return app
    # The page watches the remembered folder when it mounts.
    watch_dir = watch_dir if watch_dir is not None else app.eval("return localStorage.getItem('quellmir.watch.dir')")
    settings = "localStorage.setItem('wow.settings.v1', JSON.stringify({lowResourceMode: true}));" if lowres else ""
    app.eval(f"localStorage.setItem('quellmir.watch.dir', {json.dumps(watch_dir)}); {settings} "
             "setTimeout(() => location.reload(), 0); return true")
    time.sleep(0.5)
    app.wait_for(PAGE_READY)
    return app


def key_facts(data):
    """Dungeon, level and player deaths of a key, read from the log's own lines."""
    text = data.decode("utf-8", "replace")
    start = re.search(r'CHALLENGE_MODE_START,"([^"]+)",\d+,\d+,(\d+)', text)
    end = text.index("CHALLENGE_MODE_END,", start.end())
    deaths = 0
    for m in re.finditer(r"  UNIT_DIED,([^\n]*)", text[start.end():end]):
        f = m.group(1).split(",")
        # The last field marks a feign or an unconscious state that is no death.
        if f[4].startswith("Player-") and f[-1].strip() == "0":
            deaths += 1
    return start.group(1), int(start.group(2)), deaths


REPORT_SHOWN = ("const s = document.querySelector('.run-summary'); const h = document.querySelector('aside.panel h2');"
                "if (!s || !h) return null;"
                "const stat = (l) => [...s.querySelectorAll('dt')].find((d) => d.textContent.trim() === l)?.nextElementSibling?.textContent.trim();"
                "return {panel: h.textContent, title: s.querySelector('.title').textContent, tag: s.querySelector('.tag').textContent,"
                " deaths: stat('Deaths')}")


def review_from_history(program, artifacts, root):
    """A live key opened as a user would: from the History tab, then from its notice in the bell."""
    data = gzip.open(DATED_KEY, "rb").read()
    dungeon, level, deaths = key_facts(data)
    want = {"panel": "Overview", "title": dungeon, "tag": f"+{level}", "deaths": str(deaths)}
    live_dir, log, rest = live_log(root, data)
    app = start(program, root, "review", live_dir)
    app.wait_for("return document.querySelector('[data-testid=watch-status]').getAttribute('aria-label') === 'Log watching: live'", 30)
    append_in_pieces(log, rest)
    data_home = os.path.join(root, "data")
    entries = wait_until("history entry", lambda: [m for m in history_entries(data_home) if complete_entry(m)], 120)
    check("the appended key is carved and saved", len(entries) == 1, entries)

    # Inside the shell the History tab is the first one shown.
    check("the History tab shows first", app.eval("return document.querySelector('aside.panel h2').textContent") == "Run History")
    row = app.wait_for("const t = document.querySelector('li.row .title'); return t && t.textContent", 60)
    check("the History tab lists the key", row == dungeon, row)
    app.eval("document.querySelector('li.row button.open').click(); return true")
    shown = app.wait_for(f"const r = (() => {{ {REPORT_SHOWN} }})(); return r && r.panel === 'Overview' && r", 120)
    check("opened from History: Overview with dungeon, level and deaths of the log", shown == want, (shown, want))
    time.sleep(0.5)  # the panel's opening slide
    shot = os.path.join(artifacts, "review-from-history.png")
    check("screenshot of the opened key", app.op(op="screenshot", path=shot).get("ok") is True)

    # Once the log behind it is parsed again (one open at a time: a second open while the first still unpacks is
    # ignored), away to another section and back through the bell. The replay's clock shows only then.
    app.wait_for("return !!document.querySelector('[data-testid=replay-clock]') && !document.querySelector('.topbar .status')",
                 240)
    app.eval("document.querySelector('[data-tour=learn-dungeon]').click(); return true")
    app.wait_for("return !document.querySelector('.run-summary')", 10)
    app.eval("document.querySelector('button.bell').click(); return true")
    opened = app.wait_for("const b = [...document.querySelectorAll('.item button.main')]"
                          ".find((x) => x.querySelector('.go')?.textContent === 'Open →'); if (b) b.click(); return !!b", 30)
    check("the bell holds the run notice", opened is True)
    shown = app.wait_for(f"const r = (() => {{ {REPORT_SHOWN} }})(); return r && r.panel === 'Overview' && r", 120)
    check("opened from the bell: the same report", shown == want, (shown, want))

    folder = app.eval("return await window.__QUELLMIR_INTERNALS__.invoke('default_history_dir')")
    app.eval("document.querySelector('button.bell').click(); return true")
    app.wait_for("const b = [...document.querySelectorAll('button.link')].find((x) => x.textContent === \"What's new\");"
                 " if (b) b.click(); return !!b", 10)
    path = app.wait_for("return document.querySelector('.dialog .path')?.textContent", 20)
    check("the settings dialog shows the history folder", path == folder and os.path.dirname(os.path.dirname(entries[0])) == folder,
          (path, folder, entries))
    app.op(op="screenshot", path=os.path.join(artifacts, "settings-history-folder.png"))
    app.eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
    check("Escape closes the dialog", app.wait_for("return !document.querySelector('.dialog')", 10) is True)
    app.op(op="exit", code=0)
    check("exit with code 0 after the review", app.wait_exit() == 0)
    return app


def prepare(prefix):
    """The program and artifact folder from the command line, a fresh root with its data folder, and the fake
    notification service with its log; skips when the real logs or the service are missing."""
    program, artifacts = sys.argv[1], sys.argv[2]
    if not os.path.isdir(REAL):
        skip("real logs are missing: " + REAL)
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix=prefix)
    daemon, notify_log = start_notification_daemon(root)
    if not notify_log:
        skip("python3-dbusmock or a session bus is missing")
    return program, artifacts, root, os.path.join(root, "data"), daemon, notify_log


def main():
    program, artifacts, root, data_home, daemon, notify_log = prepare("quellmir-intake-")
    apps = []
    try:
        # 1. Hidden in the tray, a run appended in pieces arrives, is saved and announced.
        live_dir, log, rest = live_log(root, run_bytes(RUNS[0][0]))
        app = start(program, root, "live", live_dir)
        apps.append(app)
        check("watching starts at mount", app.wait_for(
            "return document.querySelector('[data-testid=watch-status]').getAttribute('aria-label') === 'Log watching: live'",
            timeout=30))
        check("close hides the window", app.op(op="close", label="main").get("ok") is True)
        before = len(notices(notify_log))
        t0 = time.time()
        append_in_pieces(log, rest)
        entries = wait_until("history entry", lambda: [m for m in history_entries(data_home) if complete_entry(m)], 60)
        print(f"history entry written {time.time() - t0:.1f} s after the append began", flush=True)
        check("history entry with log.gz, report.gz and meta.json", len(entries) == 1, entries)
        shown = wait_until("notice", lambda: notices(notify_log)[before:], 20)
        dungeon, level = RUNS[0][1], RUNS[0][2]
        check("one run notice with its exact title", [t for t, _ in shown] == ["Quellmir — new run"], shown)
        check("run notice body", bool(shown) and re.fullmatch(rf"{re.escape(dungeon)} \+{level} — {RESULT}", shown[0][1]),
              shown)
        app.op(op="exit", code=0)
        check("exit with code 0", app.wait_exit() == 0)
        # A save cut off before its record: log.gz and report.gz whole, no meta.json. The next start makes it whole.
        cut_off = entries[0]
        with open(cut_off) as f:
            record = json.load(f)
        os.remove(cut_off)

        # 2. A restart over a log that already holds three runs backfills them with one summary notice.
        with open(log, "wb") as f:
            for name, _, _ in RUNS[1:]:
                f.write(run_bytes(name))
        before = len(notices(notify_log))
        app = start(program, root, "backfill")
        apps.append(app)
        rebuilt = wait_until("rebuilt record", lambda: os.path.exists(cut_off), 60)
        check("a save cut off before its meta.json is made whole again at start", rebuilt is True)
        if rebuilt:
            with open(cut_off) as f:
                again = json.load(f)
            check("the rebuilt record names the same run, with a report", again["hash"] == record["hash"]
                  and again["startedAtMs"] == record["startedAtMs"] and again["hasReport"] is True
                  and again["meta"]["dungeonName"] == record["meta"]["dungeonName"], (again, record))
        summary = wait_until("summary", lambda: [n for n in notices(notify_log)[before:] if n[0] == "Quellmir"], 60)
        # The debug build parses and saves three real runs: minutes on a busy machine.
        entries = wait_until("history", lambda: len([m for m in history_entries(data_home) if complete_entry(m)]) >= 4, 300)
        time.sleep(1)  # a second summary would have arrived by now
        summary = [n for n in notices(notify_log)[before:] if n[0] == "Quellmir"]
        check("one backfill notice counting three runs", summary == [("Quellmir", "Found 3 completed runs in your log.")],
              summary)
        check("history holds all three", len(history_entries(data_home)) == 4, history_entries(data_home))
        app.op(op="exit", code=0)
        app.wait_exit()

        # 3. Low-resource mode: the torn-down window's page comes back and gets the new run as backfill.
        before = len(notices(notify_log))
        app = start(program, root, "lowres", lowres=True)
        apps.append(app)
        wait_until("first backfill", lambda: [n for n in notices(notify_log)[before:] if n[0] == "Quellmir"], 60)
        app.op(op="close", label="main")
        gone = wait_until("tear-down", lambda: app.op(op="exists", label="main").get("value") is False, 30)
        check("hidden window destroyed after 5 s", gone is True)
        before = len(notices(notify_log))
        late_name, late_dungeon, late_level = LATE_RUN
        with open(log, "ab") as f:
            f.write(run_bytes(late_name))
        time.sleep(3)
        check("no run is taken while the window is gone", len(history_entries(data_home)) == 4, history_entries(data_home))
        check("tray Show rebuilds the window", app.op(op="tray", entry="show").get("ok") is True)
        summary = wait_until("summary", lambda: [n for n in notices(notify_log)[before:] if n[0] == "Quellmir"], 240)
        check("the run arrives as backfill", summary == [("Quellmir", "Found 4 completed runs in your log.")], summary)
        entries = wait_until("late entry", lambda: len([m for m in history_entries(data_home) if complete_entry(m)]) >= 5, 300)
        check("the backfilled run is saved", len(history_entries(data_home)) == 5, history_entries(data_home))
        # The shown window may be in front, which keeps the desktop quiet; never more than the last run.
        runs = [n for n in notices(notify_log)[before:] if n[0] == "Quellmir — new run"]
        check("at most the last run becomes a notice",
              len(runs) <= 1 and all(b.startswith(f"{late_dungeon} +{late_level} — ") for _, b in runs), runs)
        app.op(op="exit", code=0)
        check("exit with code 0 after a rebuild", app.wait_exit() == 0)

        # 4. A dated key, live, reviewed from the History tab and from the bell.
        if os.path.exists(DATED_KEY):
            apps.append(review_from_history(program, artifacts, tempfile.mkdtemp(prefix="review-", dir=root)))
        else:
            print("dated key missing; review from history not checked", flush=True)
    except SystemExit:
        raise
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, "intake-", daemon=daemon)
    return code


if __name__ == "__main__":
    sys.exit(main())
