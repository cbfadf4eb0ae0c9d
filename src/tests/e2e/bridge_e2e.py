"""The app's own desktop bridge and folder history store inside the real shell under Xvfb.

Usage: bridge_e2e.py <bridge e2e program> <artifact dir> <1 when a debug build, else 0>
The program is the desktop main() around a page built from the app's bridge and history modules.
"""
import gzip
import json
import os
import random
import sys
import tempfile

from shell_e2e import App, check, finish  # noqa: E402

READY = "return document.readyState === 'complete' && document.title === 'ready' && !!window.bridgeTest"


def call(app, fn, *args):
    return app.eval(f"return await window.bridgeTest.{fn}(...{json.dumps(list(args))})")


def tree(root):
    """Every path under root, relative, so a test can see what a call added."""
    out = set()
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files:
            out.add(os.path.relpath(os.path.join(dirpath, name), root))
    return out


def small_report(h, text):
    """What the page saves as the run's report: a report's shape, with the hash and text to compare."""
    return {"phases": [], "totalEvents": 0, "durationSeconds": 0, "firstMs": None, "lastMs": None, "runs": [],
            "owner": None, "roster": [], "hash": h, "text": text}


def sample_log(seed, lines):
    rng = random.Random(seed)
    # CR LF line ends and non-ASCII names: the bytes must come back exactly.
    return "".join(f'5/{rng.randint(1, 28)}/2025 20:{rng.randint(10, 59)}:{rng.randint(10, 59)}.{rng.randint(100, 999)}  '
                   f'SPELL_DAMAGE,Player-1-{rng.getrandbits(32):08X},"Zöë-Ærin",{rng.randint(1, 999999)}\r\n'
                   for _ in range(lines))


def check_bridge(app, history, expect_debug):
    r = call(app, "bridge")
    check("isDesktop() is true in the shell", r.get("desktop") is True and r.get("viaObject") is True, r)
    raw = app.eval("return await window.__QUELLMIR_INTERNALS__.invoke('is_debug_build', {})")
    check("is_debug_build round-trips", r.get("debug") is expect_debug and raw is expect_debug, (r.get("debug"), raw))
    check("default_history_dir round-trips", r.get("historyDir") == history, (r.get("historyDir"), history))
    check("default_history_dir made the folder", os.path.isdir(history), history)


def check_scope(app, data_home, history):
    app_dir = os.path.dirname(history)
    outside = os.path.join(data_home, "outside")
    os.makedirs(outside, exist_ok=True)
    with open(os.path.join(app_dir, "beside.txt"), "w") as f:
        f.write("beside")
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("secret")
    os.symlink(outside, os.path.join(history, "link"))
    refused = [
        ("a file beside the history folder", "readTextFile", os.path.join(app_dir, "beside.txt"), "not allowed"),
        ("a system file", "readTextFile", "/etc/hostname", "not allowed"),
        ("a write beside the history folder", "writeTextFile", os.path.join(app_dir, "escape.txt"), "not allowed"),
        ("a '..' path out of the history folder", "writeTextFile", history + "/../escape2.txt", ".."),
        ("a link out of the history folder", "readTextFile", os.path.join(history, "link", "secret.txt"), "not allowed"),
        ("a write through a link", "writeTextFile", os.path.join(history, "link", "planted.txt"), "not allowed"),
        ("listing the app folder", "readDir", app_dir, "not allowed"),
        ("a relative path", "readTextFile", "history/x", "not absolute"),
    ]
    before = tree(data_home)
    for name, op, path, text in refused:
        r = call(app, "fs", op, path, "x")
        check("fs refuses " + name, r.get("ok") is False and text in str(r.get("error")), r)
    check("refused writes leave no file", tree(data_home) == before, tree(data_home) ^ before)
    r = call(app, "fs", "writeTextFile", os.path.join(history, "probe.txt"), "inside ✓")
    check("fs writes inside the history folder", r.get("ok") is True, r)
    r = call(app, "fs", "readTextFile", os.path.join(history, "probe.txt"))
    check("fs reads it back", r.get("value") == "inside ✓", r)
    os.remove(os.path.join(history, "probe.txt"))
    os.remove(os.path.join(history, "link"))


def check_store(app, history):
    logs = {h: sample_log(i, n) for i, (h, n) in enumerate([("0000000a", 3), ("0badf00d", 4000), ("ffffffff", 1)])}
    starts = {"0000000a": 1000, "0badf00d": 3000, "ffffffff": 2000}
    # Leftovers the list must skip: a half-written entry and a folder that is not a run hash.
    os.makedirs(os.path.join(history, "0000abcd"))
    with open(os.path.join(history, "0000abcd", "log.gz"), "wb") as f:
        f.write(gzip.compress(b"half\n"))
    os.makedirs(os.path.join(history, "notahash"))
    with open(os.path.join(history, "notahash", "meta.json"), "w") as f:
        f.write(json.dumps({"hash": "notahash", "savedAt": 1, "startedAtMs": 9999, "gzSize": 1, "hasReport": False,
                            "meta": {}}))

    for h, text in logs.items():
        call(app, "save", h, text, starts[h], 10)
    big = os.path.join(history, "0badf00d")
    files = sorted(os.listdir(big)) if os.path.isdir(big) else None
    check("a save writes log.gz, report.gz and meta.json", files == ["log.gz", "meta.json", "report.gz"], files)
    with open(os.path.join(big, "log.gz"), "rb") as f:
        gz = f.read()
    check("log.gz on disk is the gzip of the sub-log", gzip.decompress(gz).decode() == logs["0badf00d"])
    with open(os.path.join(big, "report.gz"), "rb") as f:
        report = json.loads(gzip.decompress(f.read()))
    check("report.gz on disk holds the report", report == small_report("0badf00d", logs["0badf00d"]),
          str(report)[:200])
    with open(os.path.join(big, "meta.json")) as f:
        raw_meta = f.read()
    meta = json.loads(raw_meta)
    check("meta.json is compact with its keys in order",
          list(meta) == ["hash", "savedAt", "startedAtMs", "gzSize", "hasReport", "meta"] and ", " not in raw_meta
          and '": ' not in raw_meta, raw_meta[:200])
    check("meta.json describes the entry", meta["hash"] == "0badf00d" and meta["startedAtMs"] == 3000
          and meta["gzSize"] == len(gz) and meta["hasReport"] is True, meta)

    listed = call(app, "list")
    check("list is newest first and skips leftovers", [e["hash"] for e in listed] == ["0badf00d", "ffffffff", "0000000a"], listed)
    for h, text in logs.items():
        r = call(app, "open", h)
        check(f"reopened {h}: log equal", r.get("log") == text, (r.get("gzSize"), (r.get("log") or "")[:80]))
        check(f"reopened {h}: report equal", r.get("report") == small_report(h, text))

    # A second save of the same hash overwrites the entry's files.
    call(app, "save", "ffffffff", "second\n", 2000, 10)
    check("a second save leaves one entry", [e["hash"] for e in call(app, "list")].count("ffffffff") == 1)
    check("a second save overwrites the log", call(app, "open", "ffffffff").get("log") == "second\n")

    # The cap keeps the newest entries and removes the rest from disk; cap 0 still keeps one.
    call(app, "save", "00c0ffee", "newest\n", 4000, 2)
    listed = [e["hash"] for e in call(app, "list")]
    check("prune with cap 2 keeps the two newest", listed == ["00c0ffee", "0badf00d"], listed)
    check("pruned folders are gone from disk",
          not os.path.exists(os.path.join(history, "ffffffff")) and not os.path.exists(os.path.join(history, "0000000a")),
          sorted(os.listdir(history)))
    call(app, "save", "00000001", "oldest\n", 1, 0)
    listed = [e["hash"] for e in call(app, "list")]
    check("prune with cap 0 keeps one entry", listed == ["00c0ffee"], listed)
    check("leftovers are not pruned away", os.path.isdir(os.path.join(history, "notahash")), sorted(os.listdir(history)))

    # A name that is not a run hash never becomes a path.
    before = tree(os.path.dirname(os.path.dirname(history)))
    for bad in ["../escape", "..", "/tmp/x", "ABCDEF12", "0000000", "0000000g", "00000000/..", ""]:
        call(app, "save", bad, "hostile\n", 5000, 10)
        r = call(app, "open", bad)
        check(f"non-hash name {bad!r} is refused", r.get("log") is None and r.get("report") is None, r)
        call(app, "remove", bad)
    after = tree(os.path.dirname(os.path.dirname(history)))
    check("refused names write nothing", after == before, after ^ before)
    check("refused names remove nothing", os.path.isdir(os.path.join(history, "00c0ffee")))

    call(app, "remove", "00c0ffee")
    check("delete removes the entry folder", not os.path.exists(os.path.join(history, "00c0ffee")) and call(app, "list") == [])


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    expect_debug = len(sys.argv) > 3 and sys.argv[3] == "1"
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quellmir-bridge-e2e-")
    data_home = os.path.join(root, "data")
    history = os.path.join(data_home, "app.quellmir.desktop", "history")
    apps = []
    try:
        app = App(program, root, "bridge")
        apps.append(app)
        app.wait_for(READY)
        r = call(app, "fs", "readDir", data_home)
        check("fs refused before the history folder is allowed", r.get("ok") is False and "not allowed" in str(r.get("error")), r)
        check_bridge(app, history, expect_debug)
        check_scope(app, data_home, history)
        check_store(app, history)
        call(app, "save", "12345678", "kept\n", 7000, 10)
        app.op(op="exit", code=0)
        check("exit with code 0", app.wait_exit() == 0, app.proc.returncode)

        # A new process allows the folder again and finds the entry.
        app = App(program, root, "bridge-again")
        apps.append(app)
        app.wait_for(READY)
        listed = [e["hash"] for e in call(app, "list")]
        check("entries survive a restart", listed == ["12345678"], listed)
        check("and reopen", call(app, "open", "12345678").get("log") == "kept\n")
        app.op(op="exit", code=0)
        check("second exit with code 0", app.wait_exit() == 0, app.proc.returncode)
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, "bridge-")
    return code


if __name__ == "__main__":
    sys.exit(main())
