"""A real drag under X: a GTK window offering files as text/uri-list, dragged by the X server's test extension.

drag(files, to=(x, y)) shows a small source window in the screen's top right corner, presses the pointer on it,
moves it in steps to (x, y) (screen coordinates), pauses there and releases: what a user's drag from a file manager
does. It answers what the source saw: whether the target asked for the data and how the drag ended.

Also a command line for trying it by hand: drag_source.py X Y FILE...
"""
import ctypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SOURCE_SIZE = (140, 90)


class _XTest:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def drag(files, to, steps=24, step_ms=40, hover_ms=600, timeout_s=20, while_over=None):
    """Drags `files` (paths) onto the screen point `to`; answers {'asked': bool, 'ended': bool, 'uris': [...]}.
    `while_over`, when given, is called while the pointer rests over the target, before the release."""
    uris = [GLib.filename_to_uri(os.path.abspath(f), None) for f in files]
    seen = {"asked": False, "ended": False, "uris": uris}
    monitor = Gdk.Display.get_default().get_monitor(0).get_geometry()
    origin = (monitor.x + monitor.width - SOURCE_SIZE[0] - 10, monitor.y + 10)

    window = Gtk.Window(type=Gtk.WindowType.POPUP)  # no window manager needed to place it
    window.set_default_size(*SOURCE_SIZE)
    window.move(*origin)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)

    def on_get(_widget, _context, selection, _info, _time):
        seen["asked"] = True
        selection.set_uris(uris)

    def on_end(*_):
        seen["ended"] = True

    box.connect("drag-data-get", on_get)
    box.connect("drag-end", on_end)
    window.show_all()

    xtest = _XTest()
    start = (origin[0] + SOURCE_SIZE[0] // 2, origin[1] + SOURCE_SIZE[1] // 2)
    # Pointer over the source, pressed, then away in steps: GTK starts the drag after a few pixels.
    plan = [lambda: xtest.move(*start), lambda: xtest.button(True)]
    for i in range(1, steps + 1):
        x = start[0] + (to[0] - start[0]) * i / steps
        y = start[1] + (to[1] - start[1]) * i / steps
        plan.append(lambda x=x, y=y: xtest.move(x, y))
    # Small moves over the target, as a hand makes, then the release.
    plan += [lambda: xtest.move(to[0] + 2, to[1] + 1), lambda: xtest.move(*to)]
    plan.append("hover")
    plan.append(lambda: xtest.button(False))
    loop = GLib.MainLoop()

    def step():
        if not plan:
            GLib.timeout_add(300, loop.quit)  # the data request and the end come after the release
            return False
        action = plan.pop(0)
        if action == "hover":
            GLib.timeout_add(hover_ms, over)
            return False
        action()
        GLib.timeout_add(step_ms, step)
        return False

    def over():
        if while_over:
            while_over()
        step()
        return False

    def give_up():
        loop.quit()
        return False

    GLib.timeout_add(400, step)  # the source window is mapped first
    guard = GLib.timeout_add_seconds(timeout_s, give_up)
    loop.run()
    # Wait a little longer for the end of the drag, which follows the drop's answer.
    deadline = GLib.get_monotonic_time() + 3_000_000
    while not seen["ended"] and GLib.get_monotonic_time() < deadline:
        Gtk.main_iteration_do(False)
    if GLib.MainContext.default().find_source_by_id(guard):
        GLib.source_remove(guard)
    xtest.close()
    window.destroy()
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)
    return seen


def plain_target_receives(files, at=(200, 200)):
    """The same drag onto a plain GTK drop target: proves the harness, apart from any web view."""
    got = []
    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.set_default_size(300, 300)
    window.move(at[0] - 150, at[1] - 150)
    area = Gtk.EventBox()
    window.add(area)
    area.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-data-received", lambda _w, _c, _x, _y, sel, _i, _t: got.extend(sel.get_uris()))
    window.show_all()
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)
    drag(files, at)
    window.destroy()
    return got


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--plain":
        print(plain_target_receives(sys.argv[2:]))
    else:
        print(drag(sys.argv[3:], (int(sys.argv[1]), int(sys.argv[2]))))
