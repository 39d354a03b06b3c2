"""Drives a running program through AT-SPI, the way a screen reader or a user would.

Use Debian's /usr/bin/python3 (it has pyatspi) inside the session that run_window_e2e.sh sets
up: a D-Bus session, Xvfb and the accessibility bus. Every lookup waits (polling) up to a
time-out and raises E2EFailure naming what it looked for, so a flow reads as a list of steps.
"""
import time

import pyatspi
from gi.repository import GLib


class E2EFailure(AssertionError):
    """A step of an end-to-end flow did not happen."""


def wait_until(what, probe, timeout=20.0, interval=0.1):
    """Calls probe() until it returns something true; returns that or raises E2EFailure(what)."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            found = probe()
        except Exception:  # the tree changes under a lookup: try again
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise E2EFailure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def pump():
    """Delivers the accessibility events that have arrived (they come through the GLib loop)."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class Events:
    """Keeps the accessibles that raised events of the given kinds ("object:state-changed:focused",
    "object:state-changed:showing", …) with the event's detail, the way a screen reader follows
    the focus and popups that are not in the window's tree. Use it as a context manager."""

    def __init__(self, *kinds):
        self._kinds = kinds
        self.seen = []
        for kind in kinds:
            pyatspi.Registry.registerEventListener(self._on, kind)

    def _on(self, event):
        self.seen.append((event.type, event.source, event.detail1, event.any_data))

    def close(self):
        for kind in self._kinds:
            pyatspi.Registry.deregisterEventListener(self._on, kind)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wait_for(self, what, role=None, name=None, detail=1, since=0, timeout=20.0):
        """The source of the first event after the first `since` ones whose detail is `detail`
        and whose source has that role and name."""
        def probe():
            for _, source, detail1, _ in self.seen[since:]:
                if detail1 == detail and _matches(source, role, name):
                    return source
            return None
        return wait_until(what, probe, timeout)

    def texts_of(self, acc):
        """The texts carried by the events of `acc` (inserted text, a new name), in order."""
        return [data for _, source, _, data in self.seen if source == acc and isinstance(data, str)]


def _role_name(acc):
    return acc.getRoleName()


def _matches(acc, role, name):
    if acc is None:
        return False
    if role is not None and _role_name(acc) != role:
        return False
    if name is not None:
        label = acc.name or ""
        if callable(name):
            return bool(name(label))
        return label == name
    return True


def walk(root, max_nodes=20000):
    """Every accessible under root (root first), breadth first."""
    queue = [root]
    seen = 0
    while queue and seen < max_nodes:
        acc = queue.pop(0)
        if acc is None:
            continue
        seen += 1
        yield acc
        try:
            queue.extend(acc.getChildAtIndex(i) for i in range(acc.childCount))
        except Exception:
            continue


def find_all(root, role=None, name=None):
    """Accessibles under root with that role name ("push button", "text", …) and name (text, or
    a predicate on the name); None matches any."""
    return [acc for acc in walk(root) if _matches(acc, role, name)]


def find(root, role=None, name=None, timeout=20.0):
    """The first accessible under root with that role and name, waiting for it to appear."""
    return wait_until(f"{role or 'any role'} named {name!r}",
                      lambda: next(iter(find_all(root, role, name)), None), timeout)


def application(executable, pid=None, timeout=30.0):
    """The application of that executable name on the accessibility bus (of that process id when
    given), waiting for it to register."""
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != executable:
                continue
            if pid is None or app.get_process_id() == pid:
                return app
        return None
    return wait_until(f"application {executable!r}" + (f" (pid {pid})" if pid else ""), probe, timeout)


def press(acc):
    """Runs the accessible's first action (press, click)."""
    action = acc.queryAction()
    if action.nActions < 1:
        raise E2EFailure(f"{_role_name(acc)} {acc.name!r} has no action")
    if not action.doAction(0):
        raise E2EFailure(f"{_role_name(acc)} {acc.name!r} refused its action")


def set_text(acc, text):
    """Replaces the text of an editable control."""
    if not acc.queryEditableText().setTextContents(text):
        raise E2EFailure(f"{_role_name(acc)} {acc.name!r} refused the text")


def read_text(acc):
    """The text a control shows: its text interface when it has one, else its name."""
    try:
        text = acc.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return acc.name or ""


def texts_under(root):
    """Every name and text shown under root, for looking for a message."""
    shown = []
    for acc in walk(root):
        if acc.name:
            shown.append(acc.name)
        try:
            text = acc.queryText()
            shown.append(text.getText(0, text.characterCount))
        except Exception:
            pass
    return shown
