"""The installed program, run as a new user would: it starts from the install tree, names its window icon by the
installed theme name, opens the sample log's report and quits from the tray with code 0.

Usage: installed_e2e.py <installed program> <artifact dir> [screenshot path]
Runs under run.sh (Xvfb and a private session bus).
"""
import os
import sys
import tempfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "src", "tests", "e2e"))
from shell_e2e import App, check, finish  # noqa: E402

SAMPLE_BUTTON = ("return Array.from(document.querySelectorAll('button'))"
                 ".some(b => b.textContent.trim() === 'Try a Sample Log' && !b.disabled)")
CLICK_SAMPLE = ("Array.from(document.querySelectorAll('button'))"
                ".find(b => b.textContent.trim() === 'Try a Sample Log').click(); return true")
REPORT = "return !!document.querySelector('[data-testid=report]')"


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    shot = sys.argv[3] if len(sys.argv) > 3 else os.path.join(artifacts, "installed-report.png")
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="qm-installed-")
    app = App(program, root, "installed")
    try:
        icon = app.op(op="icon_name")
        check("the window icon is the installed theme name", icon.get("value") == "app.quellmir.desktop", str(icon))
        app.wait_for(SAMPLE_BUTTON, timeout=90)
        app.eval(CLICK_SAMPLE)
        check("the sample opens as a report", bool(app.wait_for(REPORT, timeout=120)))
        r = app.op(op="screenshot", path=shot)
        check("the report can be pictured", r.get("ok") and os.path.getsize(shot) > 0, str(r))
        r = app.op(op="tray", entry="quit")
        check("the tray's quit entry is taken", r.get("ok"), str(r))
        code = app.wait_exit(60)
        check("the program quits with code 0", code == 0, f"exit code {code}")
    except RuntimeError as e:
        check("the installed program answers", False, str(e))
    return finish([app], root, artifacts, prefix="installed-")


if __name__ == "__main__":
    sys.exit(main())
