"""Dropping logs onto the window, end to end: a real drag (a GTK source offering text/uri-list, moved by the X
server's test extension) onto the start screen opens the log with the hover look; a second drag of a picture and a
log over the report shows the overlay and opens the log.

Usage: drop_e2e.py <real program> <artifact dir>
Runs under run.sh (Xvfb and a private session bus). Exit 77 skips when a prerequisite is missing.
"""
import gzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_e2e import check, run_checks  # noqa: E402
from intake_e2e import REPO, key_facts, prepare, skip, start  # noqa: E402

DATED = os.path.join(REPO, "..", "shared", "testdata", "real", "mplus-df-10.1-dated")
FIRST = "WoWCombatLog-051323_095734_10_the-vortex-pinnacle.txt.gz"
SECOND = "WoWCombatLog-050923_172619_7_freehold.txt.gz"
SHOWN = ("const s = document.querySelector('.run-summary');"
         "return s && {title: s.querySelector('.title')?.textContent, tag: s.querySelector('.tag')?.textContent}")


def screen_point(app, selector):
    """The screen point at the middle of an element of the page."""
    return app.eval(f"const r = document.querySelector({selector!r}).getBoundingClientRect();"
                    "return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)]")


def unpack(root, name):
    path = os.path.join(root, "logs", name[:-len(".gz")])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with gzip.open(os.path.join(DATED, name), "rb") as f, open(path, "wb") as out:
        data = f.read()
        out.write(data)
    return path, key_facts(data)


def main():
    try:
        import drag_source
    except (ImportError, ValueError) as e:  # python3-gi or its GTK typelib
        skip(f"no GTK for the drag source: {e}")
    program, artifacts, root, _data_home, daemon, _log = prepare("quellmir-drop-")
    apps = []

    def checks():
        first, (dungeon1, level1, _) = unpack(root, FIRST)
        second, (dungeon2, level2, _) = unpack(root, SECOND)
        picture = os.path.join(root, "logs", "screenshot.png")
        with open(picture, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")

        # The harness itself: the same drag onto a plain GTK drop target delivers the file.
        got = drag_source.plain_target_receives([first])
        check("a plain GTK drop target receives the dragged file", got == [drag_source.GLib.filename_to_uri(first, None)], got)

        app = start(program, root, "drop")
        apps.append(app)
        app.wait_for("return !!document.querySelector('.drop.card')", 30)

        # 1. The start screen: the card takes the hover look while the log is over it, and the log opens.
        seen = {}

        def on_card():
            seen["hover"] = app.eval("return !!document.querySelector('.drop.card.hover')"
                                     " && !!document.querySelector('[data-testid=drop-catcher]')")
            app.op(op="screenshot", path=os.path.join(artifacts, "drop-hover.png"))

        source = drag_source.drag([first], screen_point(app, ".drop.card"), while_over=on_card)
        check("the window asks the drag source for the files", source["asked"] and source["ended"], source)
        check("the start screen takes the hover look under the drag", seen.get("hover") is True, seen)
        shown = app.wait_for(f"const r = (() => {{ {SHOWN} }})(); return r && r.title && r", 120)
        check("the dropped log opens", shown == {"title": dungeon1, "tag": f"+{level1}"}, shown)
        check("the catcher is gone after the drop", app.eval("return !document.querySelector('[data-testid=drop-catcher]')"))
        app.op(op="screenshot", path=os.path.join(artifacts, "drop-opened.png"))

        # 2. Over the report, a picture and a log together: the overlay, then the log (not the picture) opens.
        def on_report():
            seen["overlay"] = app.eval("return !!document.querySelector('.drop-overlay')")
            app.op(op="screenshot", path=os.path.join(artifacts, "drop-overlay.png"))

        drag_source.drag([picture, second], screen_point(app, ".run-summary"), while_over=on_report)
        check("the report shows the drop overlay under the drag", seen.get("overlay") is True, seen)
        shown = app.wait_for(f"const r = (() => {{ {SHOWN} }})(); return r && r.title === {dungeon2!r} && r", 120)
        check("of a picture and a log, the log opens", shown == {"title": dungeon2, "tag": f"+{level2}"}, shown)
        check("no overlay is left", app.eval("return !document.querySelector('.drop-overlay')") is True)
        app.op(op="exit", code=0)
        check("exit with code 0", app.wait_exit() == 0)

    return run_checks(checks, apps, root, artifacts, "drop-", daemon=daemon)


if __name__ == "__main__":
    sys.exit(main())
