"""History folder faults end to end: the real program, under Xvfb, with a history folder holding a FIFO where a
meta.json belongs, garbage and empty records, a record naming another run, a temp file a killed save left and one
good entry. The page must stay responsive, list the good entry, name the others as unreadable, clear the temp file,
and a read of the FIFO must fail at once instead of hanging the program.

Usage: history_faults_e2e.py <real program> <artifact dir>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import gzip
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import App, check, finish  # noqa: E402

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
    except SystemExit:
        raise
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, "history-faults-")
    return code


if __name__ == "__main__":
    sys.exit(main())
