"""Starts the real desktop program under Xvfb and checks the shell from inside its web view.

Usage: shell_e2e.py <e2e program> <real program> <artifact dir>
The e2e program is the same main() around a check page; the real program serves the built app.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

FAILURES = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "  " + str(detail)), flush=True)
    if not ok:
        FAILURES.append(name)


class App:
    def __init__(self, program, root, tag):
        self.sock_path = os.path.join(root, tag + ".sock")
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "QUELLMIR_TEST_CONTROL": self.sock_path,
        })
        self.log = open(os.path.join(root, tag + ".log"), "ab")
        # Its own process group, so its helper processes can be ended with it.
        self.proc = subprocess.Popen([program], env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + 60
        self.conn = None
        while time.time() < deadline and self.conn is None:
            if self.proc.poll() is not None:
                raise RuntimeError(f"{tag} exited early with {self.proc.returncode}")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.sock_path)
                self.conn = s
            except OSError:
                time.sleep(0.2)
        if self.conn is None:
            raise RuntimeError(f"{tag}: control socket never appeared")
        self.reader = self.conn.makefile("r", encoding="utf-8")

    def op(self, **req):
        self.conn.sendall((json.dumps(req) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise RuntimeError("control socket closed")
        return json.loads(line)

    def eval(self, script):
        r = self.op(op="eval", script=script)
        if not r.get("ok"):
            raise RuntimeError("eval failed: " + r.get("error", "?"))
        return json.loads(r["value"])

    def wait_for(self, script, timeout=60):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.eval(script)
                if last:
                    return last
            except RuntimeError as e:
                last = str(e)
            time.sleep(0.25)
        raise RuntimeError(f"timed out waiting for {script!r}: {last}")

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None

    def end_helpers(self):
        """Ends what the program left running once it exited, as a sandbox or a closing session does."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


READY = "return document.readyState === 'complete' && typeof window.runChecks === 'function'"


def check_page(app):
    r = app.eval("return await window.runChecks()")
    check("secure context", r.get("secure") is True, r)
    check("crypto.randomUUID", r.get("uuid") is True, r)
    check("crypto.subtle", r.get("subtle") is True, r)
    check("CompressionStream gzip", r.get("gzip") is True, r)
    check("module worker instantiates WebAssembly", r.get("worker") == 5, r.get("worker"))
    check("inline script with its hash runs", r.get("inlineWithHash") is True, r)
    check("inline script without a hash is blocked", r.get("inlineWithoutHashBlocked") is True, r)
    check("bridge object injected", r.get("bridge") is True, r)


def check_invoke(app):
    r = app.eval("return await window.runInvokeChecks()")
    check("invoke round-trips JSON", r.get("echoJson") is True, r)
    check("background command answers", r.get("echoAsync") is True, r)
    check("8 MB byte answer arrives as ArrayBuffer", r.get("bytesAnswer") is True, r)
    check("8 MB byte answer read into three buffers as it arrives; a JSON answer stays JSON", r.get("bytesCopies") is True, r)
    check("5 MB byte body reaches the command", r.get("bytesBody") is True, r)
    check("unknown command rejects with text", "not found" in str(r.get("unknown")), r.get("unknown"))
    check("dialog confirm refused by permissions", "not allowed" in str(r.get("confirmDenied")), r.get("confirmDenied"))
    check("dialog message refused by permissions", "not allowed" in str(r.get("alertDenied")), r.get("alertDenied"))
    check("window.confirm answers a rejected promise", "not allowed" in str(r.get("windowConfirm")), r.get("windowConfirm"))
    check("fs refused before a scope exists", "not allowed" in str(r.get("fsBeforeScope")), r.get("fsBeforeScope"))
    check("opener refuses file: URLs", "not allowed" in str(r.get("openerFile")), r.get("openerFile"))
    check("bad argument names command and key", "`size`" in str(r.get("badArgs")), r.get("badArgs"))
    check("call without the token is refused", r.get("noTokenStatus") == 403, r.get("noTokenStatus"))
    print(f"figures: 8 MiB answer {r.get('bytesAnswerMs')} ms, 5 MiB body {r.get('bytesBodyMs')} ms (debug build)")


def check_events(app):
    app.eval("window.__events = []; await window.__QUELLMIR_INTERNALS__.listen('e2e-tick', e => window.__events.push(e)); return true")
    count = 300
    r = app.op(op="emit", name="e2e-tick", count=count)
    check("emit from the control thread", r.get("ok") is True, r)
    app.wait_for(f"return window.__events.length >= {count}", timeout=30)
    events = app.eval("return window.__events")
    seqs = [e["payload"]["seq"] for e in events]
    check("events arrive in emission order", seqs == list(range(count)), seqs[:10])
    check("event payload text intact", events[0]["payload"]["text"] == "</script>\u2028'\"\\" and events[0]["event"] == "e2e-tick",
          events[0])
    unlisten = app.eval("const off = await window.__QUELLMIR_INTERNALS__.listen('e2e-off', () => { window.__off = (window.__off||0) + 1; }); off(); return true")
    app.op(op="emit", name="e2e-off", count=1)
    app.op(op="emit", name="e2e-tick", count=1)
    app.wait_for(f"return window.__events.length >= {count + 1}", timeout=30)
    check("unlisten stops delivery", app.eval("return window.__off === undefined") is True and unlisten)


def start_notification_daemon(root, capabilities=None):
    """A recording notification service on the private session bus, when python3-dbusmock exists. Without
    `capabilities` (a blank-separated list) it says what its template does, which includes body markup."""
    system_python = "/usr/bin/python3"
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not os.path.exists(system_python) or not shutil.which("gdbus"):
        return None, None
    if subprocess.run([system_python, "-c", "import dbusmock"], capture_output=True).returncode != 0:
        return None, None
    log = os.path.join(root, "notifications.log" if capabilities is None else "notifications-plain.log")
    params = [] if capabilities is None else ["-p", json.dumps({"capabilities": capabilities})]
    proc = subprocess.Popen([system_python, "-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", log, *params],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        probe = subprocess.run(["gdbus", "introspect", "--session", "--dest", "org.freedesktop.Notifications",
                                "--object-path", "/org/freedesktop/Notifications"], capture_output=True)
        if probe.returncode == 0:
            return proc, log
        time.sleep(0.2)
    proc.kill()
    return None, None


def install_url_recorder(root):
    """Makes a recording script the desktop's handler for https: links; returns the record file."""
    apps_dir = os.path.join(root, "data", "applications")
    config = os.path.join(root, "config")
    os.makedirs(apps_dir, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    record = os.path.join(root, "opened.txt")
    script = os.path.join(root, "record-url.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> ' + json.dumps(record) + "\n")
    os.chmod(script, 0o755)
    with open(os.path.join(apps_dir, "quellmir-url-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %u\n"
                "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n")
    # Keep downloads inside the test folder.
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="' + os.path.join(root, "downloads") + '"\n')
    os.makedirs(os.path.join(root, "downloads"), exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=quellmir-url-recorder.desktop\n"
                "x-scheme-handler/mailto=quellmir-url-recorder.desktop\n")
    return record


def check_opener(app, record):
    r = app.eval("return await window.__QUELLMIR_INTERNALS__.invoke('plugin:opener|open_url', {url: 'https://example.com/spell=1'})")
    check("open_url answers null", r is None, r)
    # A new-tab link is cancelled in the page and handed to the desktop instead.
    app.eval("const a = document.createElement('a'); a.href = 'https://example.com/from-link'; a.target = '_blank';"
             "a.textContent = 'x'; document.body.append(a); a.click(); a.remove(); return true")
    deadline = time.time() + 10
    seen = []
    while time.time() < deadline and len(seen) < 2:
        time.sleep(0.2)
        if os.path.exists(record):
            with open(record) as f:
                seen = f.read().split()
    check("https URL reaches the desktop handler", "https://example.com/spell=1" in seen, seen)
    check("new-tab link opens in the desktop handler", "https://example.com/from-link" in seen, seen)
    check("page stays on the app", app.eval("return location.href") == "quellmir://localhost/", None)


def check_download(app, root):
    app.eval("const url = URL.createObjectURL(new Blob(['{\"rules\":[]}'], {type: 'application/json'}));"
             "const a = document.createElement('a'); a.href = url; a.download = 'metrics.json'; document.body.append(a);"
             "a.click(); a.remove(); return true")
    path = os.path.join(root, "downloads", "metrics.json")
    deadline = time.time() + 15
    while time.time() < deadline and not (os.path.exists(path) and os.path.getsize(path) > 0):
        time.sleep(0.2)
    content = open(path).read() if os.path.exists(path) else None
    check("page export is saved to the downloads folder", content == '{"rules":[]}', os.listdir(os.path.join(root, "downloads")))
    check("page stays on the app after an export", app.eval("return location.href") == "quellmir://localhost/", None)


def notify_and_read(app, log, body):
    r = app.eval("return await window.__QUELLMIR_INTERNALS__.invoke('plugin:notification|notify', "
                 "{options: {title: 'Run complete', body: " + json.dumps(body) + "}})")
    check("notify answers null", r is None, r)
    deadline = time.time() + 10
    text = ""
    while time.time() < deadline and "Notify" not in text:
        time.sleep(0.2)
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    return text


def check_notify(app, log):
    text = notify_and_read(app, log, "<b>+12</b> & done")
    check("notification shown with its title", "Run complete" in text, text)
    check("notification body markup escaped for a server that reads markup",
          "&lt;b&gt;+12&lt;/b&gt; &amp; done" in text and "<b>" not in text, text)


def check_notify_plain(app, root, daemon):
    """A server that takes plain text only is given the body as it is: no "&apos;" in a dungeon's name."""
    daemon.kill()
    daemon.wait()
    daemon, log = start_notification_daemon(root, capabilities="body actions")
    text = notify_and_read(app, log, "Neltharion's Lair +12 <b> & done")
    check("notification body left as it is for a plain-text server", "Neltharion's Lair +12 <b> & done" in text and "&apos;" not in text,
          text)
    return daemon


def finish(apps, root, artifacts, prefix="", daemon=None):
    """Ends the programs and the notice daemon, keeps their logs as artifacts, and gives the exit code."""
    for a in apps:
        a.kill()
    if daemon:
        daemon.kill()
        daemon.wait()
    for name in os.listdir(root):
        if name.endswith(".log"):
            shutil.copy(os.path.join(root, name), os.path.join(artifacts, prefix + name))
    shutil.rmtree(root, ignore_errors=True)
    print(f"{len(FAILURES)} failure(s)" if FAILURES else "all checks passed")
    return 1 if FAILURES else 0


def run_checks(body, apps, root, artifacts, prefix="", daemon=None, cleanup=None):
    """Runs body(); a broken run is a failure with its reason, not a hang. Ends everything and gives the exit code."""
    try:
        body()
    except SystemExit:
        raise
    except Exception as e:
        check("run completed", False, repr(e))
    finally:
        if cleanup:
            cleanup()
        code = finish(apps, root, artifacts, prefix, daemon=daemon)
    return code


def main():
    e2e_program, real_program, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quellmir-e2e-")
    apps = []
    daemon, notify_log = start_notification_daemon(root)
    url_record = install_url_recorder(root)
    try:
        app = App(e2e_program, root, "first")
        apps.append(app)
        app.wait_for(READY)
        check_page(app)
        check_invoke(app)
        check_events(app)
        check_opener(app, url_record)
        check_download(app, root)
        if notify_log:
            check_notify(app, notify_log)
            daemon = check_notify_plain(app, root, daemon)
        else:
            print("skip notification checks: python3-dbusmock or a session bus is missing")
        marker = str(uuid.uuid4())
        check("storage written", app.eval(f"return await window.writeStorage({json.dumps(marker)})") is True)
        shot = os.path.join(artifacts, "e2e-page.png")
        r = app.op(op="screenshot", path=shot)
        check("screenshot of the check page", r.get("ok") and os.path.getsize(shot) > 0, r)
        r = app.op(op="exit", code=0)
        check("exit with code 0", app.wait_exit() == 0, app.proc.returncode)

        app = App(e2e_program, root, "second")
        apps.append(app)
        app.wait_for(READY)
        stored = app.eval("return await window.readStorage()")
        check("localStorage persists across a restart", stored.get("local") == marker, stored)
        check("IndexedDB persists across a restart", stored.get("idb") == marker, stored)
        r = app.op(op="close", label="main")
        check("close request handled", r.get("ok") is True, r)
        # Closing only hides the window: the program keeps running in the tray.
        check("closed window still exists", app.op(op="exists", label="main").get("value") is True)
        check("program keeps running after a close", app.proc.poll() is None, app.proc.returncode)
        app.op(op="exit", code=0)
        check("exit with code 0 after a close", app.wait_exit() == 0, app.proc.returncode)

        real_ready = "return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__"
        real = App(real_program, root, "real")
        apps.append(real)
        real.wait_for(real_ready)
        time.sleep(2)  # let the app paint its first view
        shot = os.path.join(artifacts, "quellmir-window.png")
        r = real.op(op="screenshot", path=shot)
        check("screenshot of the real window", r.get("ok") and os.path.getsize(shot) > 0, r)
        title = real.eval("return document.title")
        print("real app title:", title)
        # Quit right after a write, as a user may after signing in, and end what the program leaves
        # behind as a sandbox or a closing session would: the write must be there at the next start.
        lost = []
        for round_ in range(3):
            marker = str(uuid.uuid4())
            real.eval(f"localStorage.setItem('e2e.last', {json.dumps(marker)}); return true")
            real.op(op="exit", code=0)
            check(f"real program exits with 0 ({round_ + 1})", real.wait_exit() == 0, real.proc.returncode)
            real.end_helpers()
            real = App(real_program, root, f"real-{round_ + 1}")
            apps.append(real)
            real.wait_for(real_ready)
            if real.eval("return localStorage.getItem('e2e.last')") != marker:
                lost.append(round_ + 1)
        check("a write just before Quit is there at the next start", not lost, f"lost in rounds {lost}")
        real.op(op="exit", code=0)
        real.wait_exit()
    except Exception as e:  # a broken run is a failure with its reason, not a hang
        check("run completed", False, repr(e))
    finally:
        code = finish(apps, root, artifacts, daemon=daemon)
    return code


if __name__ == "__main__":
    sys.exit(main())
