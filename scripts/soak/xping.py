"""The window's side of the soak: _NET_WM_PING and WM_DELETE_WINDOW through libX11.

A ping is answered by the program's own event loop, so an answer proves that the program still
turns its loop, not just that its window exists on the X server.
"""
import ctypes
import ctypes.util
import time

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                            ctypes.POINTER(_Event)]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

POINTER_ROOT = 1
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


class XConnection:
    def __init__(self):
        self.display = _x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        self.root = _x11.XDefaultRootWindow(self.display)
        self.protocols = _x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = _x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        self.delete_atom = _x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        # The answer to a ping goes to the root window, for whoever watches it.
        _x11.XSelectInput(self.display, self.root,
                          STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        self.stamp = 1000

    def _send(self, window, protocol, stamp):
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.protocols
        event.client.format = 32
        event.client.l[0] = protocol
        event.client.l[1] = stamp
        event.client.l[2] = window
        _x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self.display)

    def ping(self, window, timeout):
        """Seconds the program took to answer, or None when it did not within timeout."""
        self.stamp += 1
        stamp = self.stamp
        start = time.monotonic()
        self._send(window, self.ping_atom, stamp)
        event = _Event()
        while time.monotonic() - start < timeout:
            while _x11.XPending(self.display):
                _x11.XNextEvent(self.display, ctypes.byref(event))
                if (event.type == CLIENT_MESSAGE and event.client.l[0] == self.ping_atom
                        and event.client.l[1] == stamp):
                    return time.monotonic() - start
            time.sleep(0.005)
        return None

    def close_window(self, window):
        """What a title bar's close button does."""
        self._send(window, self.delete_atom, 0)

    def refocus(self, window):
        """The keyboard away from the window and back, so that it is told it has it: setting the
        focus where it already is sends the window nothing."""
        _x11.XSetInputFocus(self.display, POINTER_ROOT, REVERT_TO_PARENT, CURRENT_TIME)
        _x11.XSync(self.display, 0)
        _x11.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        _x11.XFlush(self.display)

    def close(self):
        _x11.XCloseDisplay(self.display)
