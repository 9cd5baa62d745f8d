#!/usr/bin/python3
"""Looks at a running program's windows through AT-SPI (the accessibility bus
of the session in DBUS_SESSION_BUS_ADDRESS), whatever its display.

usage: atspi.py wait PID SECONDS WINDOW [TEXT [ROLE]]
           waits until the program with process id PID shows a top-level
           window named WINDOW, holding a part named TEXT (of the role named
           ROLE, such as "text") when that is given; on time-out lists what
           the program shows and exits with 1
       atspi.py press PID WINDOW BUTTON
           presses the button (or menu item) named BUTTON in the shown window
           WINDOW, as a click does; exits with 1 when there is none

Needs Debian's /usr/bin/python3 with python3-gi and gir1.2-atspi-2.0.
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_action_name's successor is not reachable from Python (an accessible's
# own get_name hides it).
warnings.filterwarnings("ignore", "Atspi.Action.get_action_name is deprecated",
                        DeprecationWarning)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def shown(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def windows(app):
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is not None:
            yield window


def parts(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from parts(child)


def shown_window(pid, title):
    app = application(pid)
    if app is None:
        return None
    for window in windows(app):
        if window.get_name() == title and shown(window):
            return window
    return None


def listing(pid):
    app = application(pid)
    if app is None:
        return "no application with process id %d on the accessibility bus" % pid
    lines = []
    for window in windows(app):
        lines.append("%s %r%s" % (window.get_role_name(), window.get_name(),
                                  " (shown)" if shown(window) else ""))
        for part in parts(window):
            if part is not window and part.get_name():
                lines.append("    %s %r" % (part.get_role_name(), part.get_name()))
    return "\n".join(lines)


def wait(pid, seconds, title, text=None, role=None):
    deadline = time.monotonic() + seconds
    while True:
        try:
            window = shown_window(pid, title)
            if window is not None and (text is None or any(
                    p.get_name() == text and (role is None or p.get_role_name() == role)
                    for p in parts(window))):
                return 0
        except GLib.Error:
            pass  # the program is starting or changing its windows
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    what = "window %r" % title + ("" if text is None else " with %r" % text) + (
        "" if role is None else " (%s)" % role)
    print("atspi: no %s within %g s; the program shows:\n%s" % (what, seconds, listing(pid)),
          file=sys.stderr)
    return 1


def press(pid, title, button):
    window = shown_window(pid, title)
    if window is not None:
        for part in parts(window):
            if part.get_name() == button and part.get_role() in (
                    Atspi.Role.PUSH_BUTTON, Atspi.Role.MENU_ITEM):
                for i in range(part.get_n_actions()):
                    if part.get_action_name(i) == "Press":
                        return 0 if part.do_action(i) else 1
    print("atspi: no button %r in a shown window %r" % (button, title), file=sys.stderr)
    return 1


def main(argv):
    if len(argv) in (5, 6, 7) and argv[1] == "wait":
        return wait(int(argv[2]), float(argv[3]), *argv[4:])
    if len(argv) == 5 and argv[1] == "press":
        return press(int(argv[2]), argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
