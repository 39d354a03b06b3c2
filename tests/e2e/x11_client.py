"""Talks to the program's windows the way a window manager does, over the X protocol."""
from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


class X11Client:
    def __init__(self):
        self.display = display.Display()
        self._pid_atom = self.display.intern_atom("_NET_WM_PID")
        self._protocols = self.display.intern_atom("WM_PROTOCOLS")
        self._delete = self.display.intern_atom("WM_DELETE_WINDOW")

    def close(self):
        self.display.close()

    def windows_of(self, pid):
        """The mapped top-level windows whose _NET_WM_PID is pid."""
        found = []
        for window in self.display.screen().root.query_tree().children:
            try:
                prop = window.get_full_property(self._pid_atom, X.AnyPropertyType)
                mapped = window.get_attributes().map_state == X.IsViewable
            except Exception:
                continue
            if prop and prop.value and prop.value[0] == pid and mapped:
                found.append(window)
        return found

    def focus(self, window):
        """Gives the window the keyboard focus, as a window manager does when it is clicked."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()

    def key(self, name):
        """Presses and releases one key named by its keysym ("Return", "Escape", "a") on the
        keyboard, through the XTEST extension: the focused window gets it as a user's key."""
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        if not keycode:
            raise AssertionError(f"no key for {name!r}")
        xtest.fake_input(self.display, X.KeyPress, keycode)
        xtest.fake_input(self.display, X.KeyRelease, keycode)
        self.display.sync()

    def geometry(self, window):
        g = window.get_geometry()
        return g.x, g.y, g.width, g.height

    def request_close(self, window):
        """Asks the window to close as the window manager's close button does: a WM_PROTOCOLS
        client message carrying WM_DELETE_WINDOW. The program decides what to do with it."""
        supported = window.get_wm_protocols() or []
        if self._delete not in supported:
            raise AssertionError("the window does not take WM_DELETE_WINDOW")
        message = protocol.event.ClientMessage(
            window=window, client_type=self._protocols, data=(32, [self._delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.display.flush()
