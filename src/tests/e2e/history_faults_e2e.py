"""History folder faults end to end: the real program, under Xvfb, with a history folder holding a FIFO where a
meta.json belongs, garbage and empty records, a record naming another run, a temp file a killed save left and one
good entry. The page must stay responsive, list the good entry, name the others as unreadable, clear the temp file,
and a read of the FIFO must fail at once instead of hanging the program. Then, where a private mount namespace may
be made, a full history folder (a small tmpfs, filled): a live run's save says so on the History tab, lists
nothing and leaves no entry folder, and "Save again" saves it once there is room.

Usage: history_faults_e2e.py <real program> <artifact dir>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import App, check, finish  # noqa: E402
from intake_e2e import REAL, append_in_pieces, live_log, start, wait_until  # noqa: E402

FREEHOLD = os.path.join(REAL, "WoWCombatLog-050923_172619_7_freehold.txt.gz")

PAGE_READY = ("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__ "
              "&& !!document.querySelector('[data-testid=watch-status]')")
GOOD = "0000a001"
UNREADABLE = {"0000b001": "fifo", "0000b002": "garbage", "0000b003": "empty", "0000b004": "other run"}
STALE_TMP = ".log.gz-2147483647-0-1.tmp"  # a pid no system hands out: its writer is gone


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(77)


def lay_out(history):
    log = gzip.compress(b"COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1\n")
    os.makedirs(os.path.join(history, GOOD))
    with open(os.path.join(history, GOOD, "log.gz"), "wb") as f:
        f.write(log)
    meta = {"hash": GOOD, "savedAt": 1, "startedAtMs": 1780000000000, "gzSize": len(log), "hasReport": False,
            "meta": {"contentType": "mplus", "dungeonName": "Freehold", "keystoneLevel": 7, "durationMs": 1800000,
                     "deaths": 0, "affixes": [], "fileName": "WoWCombatLog.txt"}}
    with open(os.path.join(history, GOOD, "meta.json"), "w") as f:
        json.dump(meta, f, separators=(",", ":"))
    with open(os.path.join(history, GOOD, STALE_TMP), "wb") as f:
        f.write(b"half a log")
    for h, kind in UNREADABLE.items():
        d = os.path.join(history, h)
        os.makedirs(d)
        path = os.path.join(d, "meta.json")
        if kind == "fifo":
            os.mkfifo(path)
        else:
            with open(path, "w") as f:
                f.write({"garbage": "\x00\x01{not json", "empty": "",
                         "other run": json.dumps({**meta, "hash": GOOD})}[kind])


def can_mount_privately(root):
    probe = os.path.join(root, "mount-probe")
    os.makedirs(probe)
    r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                        'mount -t tmpfs -o size=16k tmpfs "$0"', probe], capture_output=True)
    return shutil.which("unshare") is not None and r.returncode == 0


def full_folder(program, artifacts, root):
    """The program sees its history folder as a small tmpfs of its own mount namespace; the test reaches that
    folder through /proc/<pid>/root."""
    history = os.path.join(root, "data", "app.quellmir.desktop", "history")
    os.makedirs(history)
    wrapper = os.path.join(root, "in-full-folder.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec unshare -m --propagation private sh -c '
                '\'mount -t tmpfs -o size=8m tmpfs "$0" && exec "$1"\' ' + f'"{history}" "{program}"\n')
    os.chmod(wrapper, 0o755)
    data = gzip.open(FREEHOLD, "rb").read()
    live_dir, log, rest = live_log(root, data)
    app = start(wrapper, root, "full", live_dir)
    inner = f"/proc/{app.proc.pid}/root{history}"
    filler = os.path.join(inner, "filler")
    try:
        with open(filler, "wb") as f:
            while True:
                f.write(b"\0" * 65536)
                f.flush()
    except OSError:
        pass
    app.wait_for("return document.querySelector('[data-testid=watch-status]').getAttribute('aria-label') === 'Log watching: live'", 30)
    append_in_pieces(log, rest)
    said = app.wait_for("const n = document.querySelector('[data-testid=history-save-error]'); return n && n.innerText", 180)
    check("a full folder: the History tab says the run was not saved", "No space left on device" in said, said)
    check("a full folder: nothing is listed", app.eval("return document.querySelectorAll('li.row').length") == 0)
    check("a full folder: no entry folder is left", sorted(os.listdir(inner)) == ["filler"], os.listdir(inner))
    app.op(op="screenshot", path=os.path.join(artifacts, "history-full-folder.png"))

    os.remove(filler)
    app.eval("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save again').click(); return true")
    row = app.wait_for("const t = document.querySelector('li.row .title'); return t && t.textContent", 60)
    check("room again: Save again saves the run and lists it", row == "Freehold", row)
    saved = wait_until("entry", lambda: [d for d in os.listdir(inner) if os.path.exists(os.path.join(inner, d, "meta.json"))], 10)
    check("room again: the entry is on disk", len(saved) == 1, saved)
    check("room again: the notice is gone", app.eval("return !document.querySelector('[data-testid=history-save-error]')"))
    return app


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quellmir-history-faults-")
    history = os.path.join(root, "data", "app.quellmir.desktop", "history")
    lay_out(history)
    apps = []
    try:
        app = App(program, root, "faults")
        apps.append(app)
        app.wait_for("return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__")
        probe = app.eval("try { await window.__QUELLMIR_INTERNALS__.invoke('default_history_dir'); return 'ok'; }"
                         " catch (e) { return String(e); }")
        if probe != "ok":
            skip("the program does not offer its commands yet: " + str(probe))
        app.wait_for(PAGE_READY)
        check("the temp file of a killed save is cleared",
              not os.path.exists(os.path.join(history, GOOD, STALE_TMP)))

        fifo = os.path.join(history, "0000b001", "meta.json")
        started = time.time()
        answer = app.eval("try { await window.__QUELLMIR_INTERNALS__.invoke('plugin:fs|read_text_file', "
                          f"{{ path: {json.dumps(fifo)} }}); return 'read'; }} catch (e) {{ return String(e); }}")
        took = time.time() - started
        check("reading a FIFO fails at once", answer.startswith("not a file") and took < 5, f"{answer!r} in {took:.1f}s")
        # The main loop still answers while and after the page listed the folder.
        check("the program answers", app.eval("return 1 + 1") == 2)

        rows = app.wait_for("const rows = [...document.querySelectorAll('li.row .title')].map((e) => e.textContent);"
                            " return rows.length ? rows : null", timeout=30)
        check("the good entry is listed", rows == ["Freehold"], rows)
        listed = app.wait_for("const n = document.querySelector('[data-testid=history-unreadable]');"
                              " return n ? n.innerText : null", timeout=30)
        for h in UNREADABLE:
            check(f"{UNREADABLE[h]} entry named as unreadable", h in listed, listed)
        # Remove one through its button; its folder goes, the others stay.
        app.eval("const li = [...document.querySelectorAll('[data-testid=history-unreadable] li')]"
                 ".find((e) => e.innerText.includes('0000b002')); li.querySelector('button').click(); return true")
        gone = app.wait_for(f"return !document.querySelector('[data-testid=history-unreadable]')?.innerText"
                            f".includes('0000b002')", timeout=15)
        check("Remove takes the unreadable entry away", gone and not os.path.exists(os.path.join(history, "0000b002")))
        check("the other folders stay", all(os.path.exists(os.path.join(history, h)) for h in ("0000b001", "0000b003")))
        app.kill()

        second = tempfile.mkdtemp(prefix="full-", dir=root)
        if not os.path.exists(FREEHOLD):
            print("real logs missing; the full folder is not checked", flush=True)
        elif not can_mount_privately(second):
            print("no private mount namespace here; the full folder is not checked", flush=True)
        else:
            apps.append(full_folder(program, artifacts, second))
    except SystemExit:
        raise
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, "history-faults-")
    return code


if __name__ == "__main__":
    sys.exit(main())
