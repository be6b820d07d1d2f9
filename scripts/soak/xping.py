"""The window's side of the soak: _NET_WM_PING, WM_DELETE_WINDOW and the input focus through libX11.

A ping is answered by the program's own event loop, so an answer proves that the program still
turns its loop, not just that its window exists on the X server.  The Pinger asks that every
0.2 s from a thread and a connection of its own, so that a freeze of the window's thread shows as
the time its oldest ping waited, whatever the driver does meanwhile.
"""
import ctypes
import ctypes.util
import threading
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


class _ErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


_x11.XInitThreads.restype = ctypes.c_int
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

# Two connections from two threads.
_x11.XInitThreads()

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_ErrorEvent))
errors = []  # (error code, request code) of the requests the server refused


def _on_error(_display, event):
    # Xlib's own handler ends the process.  A window the driver names may be gone by the time
    # the request arrives (a box that closed itself, the program ending): that is no fault.
    errors.append((event.contents.error_code, event.contents.request_code))
    del errors[:-100]
    return 0


_on_error_c = _ERROR_HANDLER(_on_error)  # kept alive as long as the module
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler(_on_error_c)

POINTER_ROOT = 1
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


class XConnection:
    def __init__(self, first_stamp=1000, answers=True):
        self.display = _x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        self.root = _x11.XDefaultRootWindow(self.display)
        self.protocols = _x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = _x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        self.delete_atom = _x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        # The answer to a ping goes to the root window, for whoever watches it; a connection that
        # reads no answers does not ask for them, lest they pile up unread.
        if answers:
            _x11.XSelectInput(self.display, self.root,
                              STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        self.stamp = first_stamp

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

    def send_ping(self, window):
        self.stamp += 1
        self._send(window, self.ping_atom, self.stamp)
        return self.stamp

    def answers(self):
        """The stamps of the ping answers that have come in since last asked."""
        stamps = []
        event = _Event()
        while _x11.XPending(self.display):
            _x11.XNextEvent(self.display, ctypes.byref(event))
            if event.type == CLIENT_MESSAGE and event.client.l[0] == self.ping_atom:
                stamps.append(event.client.l[1])
        return stamps

    def close_window(self, window):
        """What a title bar's close button does."""
        self._send(window, self.delete_atom, 0)

    def focus(self, window):
        """The keyboard to the window, as a window manager gives it."""
        _x11.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        _x11.XSync(self.display, 0)

    def refocus(self, window):
        """The keyboard away from the window and back, so that it is told it has it: setting the
        focus where it already is sends the window nothing."""
        _x11.XSetInputFocus(self.display, POINTER_ROOT, REVERT_TO_PARENT, CURRENT_TIME)
        _x11.XSync(self.display, 0)
        self.focus(window)

    def close(self):
        _x11.XCloseDisplay(self.display)


class Pinger(threading.Thread):
    """Pings the window every `every` seconds and keeps what the answers took.

    A ping that waits shows a freeze as it happens (oldest_wait); once the loop turns again the
    answers come all at once, and the first one's wait is the freeze's length.  Paused while a
    debugger holds the program, whose stillness is then the driver's doing."""

    def __init__(self, window, every=0.2, report_over=0.5):
        super().__init__(daemon=True)
        self.window = window
        self.every = every
        self.report_over = report_over
        # Its stamps apart from those of any other connection's pings.
        self.x = XConnection(first_stamp=1 << 24)
        self.lock = threading.Lock()
        self.sent = {}  # stamp -> when it was sent
        self.answered = []  # (when sent, seconds it took), the last ones
        self.slow = []  # (when sent, seconds it took) of every answer slower than report_over
        self.count = 0
        self.worst = 0.0
        self.paused = 0
        self.halt = threading.Event()

    def run(self):
        next_send = 0.0
        while not self.halt.is_set():
            now = time.monotonic()
            with self.lock:
                if not self.paused and now >= next_send:
                    self.sent[self.x.send_ping(self.window)] = now
                    next_send = now + self.every
                for stamp in self.x.answers():
                    sent = self.sent.pop(stamp, None)
                    if sent is None:
                        continue
                    took = time.monotonic() - sent
                    self.count += 1
                    self.worst = max(self.worst, took)
                    self.answered.append((sent, took))
                    del self.answered[:-50]
                    if took > self.report_over:
                        self.slow.append((sent, took))
            time.sleep(0.005)
        self.x.close()

    def stop(self):
        self.halt.set()
        self.join(5)

    def oldest_wait(self):
        """How long the oldest unanswered ping has waited, 0 when none waits."""
        with self.lock:
            if not self.sent:
                return 0.0
            return time.monotonic() - min(self.sent.values())

    def answer_after(self, since, timeout):
        """What the first ping sent at or after `since` took, once answered; None when none was
        answered within timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for sent, took in self.answered:
                    if sent >= since:
                        return took
            time.sleep(0.01)
        return None

    def take_slow(self):
        with self.lock:
            slow, self.slow = self.slow, []
        return slow

    class _Paused:
        def __init__(self, pinger):
            self.pinger = pinger

        def __enter__(self):
            with self.pinger.lock:
                self.pinger.paused += 1

        def __exit__(self, *exc):
            with self.pinger.lock:
                self.pinger.paused -= 1
                if not self.pinger.paused:
                    # The pings the debugger held up say nothing of the program.
                    self.pinger.sent.clear()

    def pause(self):
        return Pinger._Paused(self)
