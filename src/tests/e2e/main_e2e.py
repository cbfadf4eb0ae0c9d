"""The desktop program's window life cycle under Xvfb: close hides, the tray shows, low-resource
mode tears the hidden window down and the tray rebuilds it, Quit and quit_app end with code 0,
Quit waits for background work, a page that keeps crashing is not started again for ever, and a
second start while one runs shows the running window and ends.

Usage: main_e2e.py <e2e program> <artifact dir>
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import uuid

from shell_e2e import App, READY, check, finish  # noqa: E402

LISTEN = ("window.__win = [];"
          "for (const name of ['window-hidden', 'window-shown'])"
          "  await window.__QUELLMIR_INTERNALS__.listen(name, e => window.__win.push(e.event + ':' + JSON.stringify(e.payload)));"
          "return true")


def invoke(app, cmd, args=None):
    return app.eval(f"return await window.__QUELLMIR_INTERNALS__.invoke({json.dumps(cmd)}, {json.dumps(args or {})})")


def exists(app):
    return app.op(op="exists", label="main").get("value")


def becomes(app, script, timeout):
    """True once the script answers truthy within the time, False when it never does."""
    try:
        return bool(app.wait_for(script, timeout=timeout))
    except RuntimeError:
        return False


def wait_until(pred, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if pred():
            return True
        time.sleep(0.1)
    return False


def life_cycle(app, artifacts):
    app.wait_for(READY)
    app.eval(LISTEN)
    check("is_debug_build answers a boolean", isinstance(invoke(app, "is_debug_build"), bool))

    # Close with low-resource mode off: hidden, never destroyed.
    check("close request handled", app.op(op="close", label="main").get("ok") is True)
    check("page sees window-hidden", becomes(app, "return window.__win.includes('window-hidden:null')", 15),
          app.eval("return window.__win"))
    check("hidden page is not visible", app.eval("return document.visibilityState") == "hidden",
          app.eval("return document.visibilityState"))
    time.sleep(6)
    check("hidden window survives without low-resource mode", exists(app) is True)

    # The tray's Show entry (also the indicator's secondary activation).
    check("tray show handled", app.op(op="tray", entry="show").get("ok") is True)
    app.wait_for("return window.__win.includes('window-shown:null')", timeout=15)
    check("page sees window-shown after hidden", app.eval("return window.__win") == ["window-hidden:null", "window-shown:null"],
          app.eval("return window.__win"))

    marker = str(uuid.uuid4())
    check("storage written", app.eval(f"return await window.writeStorage({json.dumps(marker)})") is True)
    check("low-resource mode on", invoke(app, "set_low_resource_mode", {"enabled": True}) is None)
    try:
        invoke(app, "set_low_resource_mode", {"enabled": "yes"})
        check("a string for enabled is refused", False)
    except RuntimeError as e:
        check("a string for enabled is refused", "enabled" in str(e) and "set_low_resource_mode" in str(e), str(e))

    closed_at = time.time()
    app.op(op="close", label="main")
    check("window torn down in low-resource mode", wait_until(lambda: exists(app) is False, 20))
    waited = time.time() - closed_at
    check("tear-down waits about 5 s", 4.5 <= waited <= 15, waited)
    time.sleep(1)
    check("program keeps running without a window", app.proc.poll() is None, app.proc.returncode)

    app.op(op="tray", entry="show")
    check("tray show rebuilds the window", wait_until(lambda: exists(app) is True, 10))
    app.wait_for(READY)
    stored = app.eval("return await window.readStorage()")
    check("localStorage survives the rebuild", stored.get("local") == marker, stored)
    check("IndexedDB survives the rebuild", stored.get("idb") == marker, stored)
    check("a rebuilt window starts a fresh page", app.eval("return window.__win === undefined") is True)
    shot = os.path.join(artifacts, "rebuilt-window.png")
    r = app.op(op="screenshot", path=shot)
    check("screenshot of the rebuilt window", r.get("ok") and os.path.getsize(shot) > 0, r)

    # Quit from the tray while the window is absent.
    app.op(op="close", label="main")
    check("torn down again", wait_until(lambda: exists(app) is False, 20))
    app.op(op="tray", entry="quit")
    check("tray Quit ends with code 0 without a window", app.wait_exit() == 0, app.proc.returncode)


def crashing_page(app, artifacts):
    app.wait_for(READY)
    # Each crash gives a fresh page, up to three times; the fourth shows why it is not restarted.
    for n in range(1, 4):
        app.eval("window.__before = true; return true")
        check(f"crash {n} handled", app.op(op="crash", label="main").get("ok") is True)
        check(f"page started again after crash {n}",
              becomes(app, "return window.__before === undefined && " + READY[len("return "):], 30))
    check("crash 4 handled", app.op(op="crash", label="main").get("ok") is True)
    check("a page that keeps crashing is not started again",
          becomes(app, "return document.title === 'Quellmir stopped'", 30),
          app.eval("return document.title") if app.proc.poll() is None else app.proc.returncode)
    text = app.eval("return document.body.innerText")
    check("the page says why", "its process was ended" in text and "start it again" in text, text)
    shot = os.path.join(artifacts, "page-given-up.png")
    r = app.op(op="screenshot", path=shot)
    check("screenshot of the given-up page", r.get("ok") and os.path.getsize(shot) > 0, r)
    time.sleep(2)
    check("and stays so", app.eval("return document.title") == "Quellmir stopped")
    app.op(op="tray", entry="quit")
    check("Quit after a given-up page ends with code 0", app.wait_exit() == 0, app.proc.returncode)


def quit_waits_for_background_work(app, root):
    app.wait_for(READY)
    marker = os.path.join(root, "background-finished")
    app.eval("window.__QUELLMIR_INTERNALS__.invoke('__test_slow_background', "
             f"{{ path: {json.dumps(marker)} }}).catch(() => {{}}); return true")
    time.sleep(0.3)  # the body is running now
    app.op(op="tray", entry="quit")
    check("Quit with background work ends with code 0", app.wait_exit() == 0, app.proc.returncode)
    check("background work finished before the program ended", os.path.exists(marker))


def quit_command(app):
    app.wait_for(READY)
    # The answer may not arrive before the process ends.
    try:
        app.eval("window.__QUELLMIR_INTERNALS__.invoke('quit_app', {}).catch(() => {}); return true")
    except (RuntimeError, OSError):
        pass  # the process may end before the control socket answers
    check("quit_app ends with code 0", app.wait_exit() == 0, app.proc.returncode)


def same_program(program):
    """Ids of the running processes of this very program file."""
    want = os.path.realpath(program)
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") == want:
                found.append(int(pid))
        except OSError:
            pass
    return found


def second_start(app, program, root, artifacts):
    app.wait_for(READY)
    app.eval(LISTEN)
    env = dict(os.environ)
    env.update({
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "QUELLMIR_TEST_CONTROL": os.path.join(root, "second-start.sock"),
    })

    def start_again(tag):
        with open(os.path.join(root, tag + ".log"), "ab") as log:
            proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            return proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            return None

    # Hidden in the tray: a second start shows the window and ends with code 0.
    app.op(op="close", label="main")
    app.wait_for("return window.__win.includes('window-hidden:null')", timeout=15)
    check("second start ends with code 0", start_again("second-start") == 0)
    check("the running window is shown again", becomes(app, "return window.__win.includes('window-shown:null')", 15),
          app.eval("return window.__win"))
    check("its page is visible", becomes(app, "return document.visibilityState === 'visible'", 10),
          app.eval("return document.visibilityState"))
    check("the second start left one process", same_program(program) == [app.proc.pid], same_program(program))
    shot = os.path.join(artifacts, "second-start-shown.png")
    r = app.op(op="screenshot", path=shot)
    check("screenshot of the window the second start brought forward", r.get("ok") and os.path.getsize(shot) > 0, r)

    # Torn down to the tray icon alone: a second start builds the window again.
    invoke(app, "set_low_resource_mode", {"enabled": True})
    app.op(op="close", label="main")
    check("window torn down", wait_until(lambda: exists(app) is False, 20))
    check("second start without a window ends with code 0", start_again("second-start-lowres") == 0)
    check("the window is built again", wait_until(lambda: exists(app) is True, 15))
    app.wait_for(READY)
    check("still one process", same_program(program) == [app.proc.pid], same_program(program))
    app.op(op="tray", entry="quit")
    check("Quit ends the first with code 0", app.wait_exit() == 0, app.proc.returncode)


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quellmir-main-e2e-")
    apps = []
    try:
        app = App(program, root, "lifecycle")
        apps.append(app)
        life_cycle(app, artifacts)
        app = App(program, root, "quit")
        apps.append(app)
        quit_command(app)
        app = App(program, root, "background")
        apps.append(app)
        quit_waits_for_background_work(app, root)
        app = App(program, root, "crash")
        apps.append(app)
        crashing_page(app, artifacts)
        app = App(program, root, "single")
        apps.append(app)
        second_start(app, program, root, artifacts)
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, "main-")
    return code


if __name__ == "__main__":
    sys.exit(main())
