"""What the desktop-program benchmarks share: ending the program and counting the history's entries."""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "tests", "e2e"))
from shell_e2e import App  # noqa: E402,F401 - the benchmarks start the program through it

PAGE_READY = "return document.readyState === 'complete' && !!window.__QUELLMIR_INTERNALS__"


def history_count(data_home):
    """Entries of the history folder under a data folder: those with their meta.json."""
    return len(glob.glob(os.path.join(data_home, "**", "history", "*", "meta.json"), recursive=True))


def quit_app(app):
    """Quits through the program's own command, then ends what it left behind."""
    try:
        app.eval("setTimeout(() => window.__QUELLMIR_INTERNALS__.invoke('quit_app'), 0); return true")
    except Exception:  # noqa: BLE001 - it may be gone already
        pass
    if app.wait_exit(30) is None:
        app.kill()
    app.end_helpers()
