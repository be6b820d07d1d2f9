#!/usr/bin/env python3
"""Drives the real program with random user actions for a bounded time and checks that it stays
alive, answers, shows at most one error box at a time, keeps in its boxes what was typed into them,
starts cleanly from the defaults at every baseline and does not keep growing in memory.

Run inside an X server (scripts/soak.sh starts Xvfb).  Every place comes from the layout file the
program writes (ORVILEN_LAYOUT_FILE, see src/ui/form/layoutreport.h), read again before each action
that points at something, so a splitter drag or a closed group moves the targets with it; the
boxes themselves, their names and defaults, come from the same file, which lists every box of the
program's table of boxes.

What it finds is told apart: the program's faults (a crash, with the stacks from its core; a
freeze of the window's thread, which a ping every 0.2 s from a thread of its own measures; error
boxes that keep coming on their own; a Stop or a close not honoured; a leak) fail the run with
exit status 1, while an error of the driver's own ends it with status 2 and says so.  Its waits
grow with the sanitizer's slowness and with the machine's load beyond one runnable thread a core,
and a query of the X server that times out is asked again, so that a slow machine is not taken
for a slow program.
"""
import argparse
import collections
import glob
import hashlib
import os
import random
import resource
import signal
import subprocess
import sys
import time
import traceback

import xping

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "ui", "e2e"))
import layoutfile  # noqa: E402

# The program's names for the parts the actions use.  The boxes are the layout file's (every box
# of the program's table); the boxes named below are those whose meaning the actions know, and
# the order the actions pick boxes in, as they always have, so that a seed replays the same
# actions (a named scenario among them).  A box of the program not named there comes after, by
# name.
BOX_ORDER = ("cxSpinEdit1", "cxSpinEdit2", "cxSpinEdit3", "cxSpinEdit4", "cxSpinEdit5",
             "cxSpinEdit6", "hold_h", "hold_v", "GidErrorH", "GidErrorV", "camera_h", "camera_v",
             "camera_pos_h", "camera_pos_v")
BUTTONS = {
    "Start": "cxButton1", "Stop": "cxButton2", "SkyFit": "cxButton3", "SkyManual": "cxButton4",
    "Capture": "cxButton7", "CameraFit": "cxButton6", "CameraManual": "cxButton5",
    "GroupBox3": None,  # the view area's own caption strip
}
ABOUT_BUTTON = "Button1"
BARS = ("ScrollBar1", "ScrollBar2", "ScrollBar3", "ScrollBar4")
SPLITTERS = ("cxSplitter1", "cxSplitter2")
# What each splitter sizes: cxSplitter1 the camera group's width, cxSplitter2 the camera
# controls' height.
SIZED = {"cxSplitter1": ("GroupBox4", "width"), "cxSplitter2": ("GroupBox5", "height")}
SIZE_BOXES = ("cxSpinEdit3", "cxSpinEdit4", "camera_h", "camera_v")
# Boxes a guiding frame writes: what was typed there lasts only until the next one.
GUIDED = ("camera_pos_h", "camera_pos_v", "GidErrorH", "GidErrorV")
# What a user types into a box most of the time; a box not named here, from 1 to 1200.
TYPICAL = {"cxSpinEdit1": (0, 2100), "cxSpinEdit2": (0, 300), "cxSpinEdit5": (0, 30),
           "cxSpinEdit6": (0, 60), "camera_pos_h": (-700, 1500), "camera_pos_v": (-500, 1200),
           "hold_h": (-50, 700), "hold_v": (-50, 500), "GidErrorH": (-20, 20),
           "GidErrorV": (-20, 20)}
KNOWN_BOXES = set(SIZE_BOXES) | set(GUIDED) | set(TYPICAL)
JUNK = ["abc", "-", "1e5", " ", "12a", "+", "0x10", "99999999999999999999", "--5"]
INT64 = (-(1 << 63), (1 << 63) - 1)
# How much slower than the release build a sanitized one does the same work: the waits grow by
# as much, and so does what counts as a freeze of the window.
SANITIZER_SLOWNESS = {"": 1.0, "address": 3.0, "thread": 5.0}
# xdotool's queries that only read the server: asked again when they time out.
QUERIES = ("search", "getwindowname", "getwindowgeometry")


class DriverError(Exception):
    """The driver itself could not go on: no fault of the program."""


def parse_box_text(text):
    """What a box commits for `text` when it loses the focus, as TSpinEdit::Parse reads it:
    (True, number or None for empty) for a whole number or blanks, (False, None) for anything
    else, which the box drops."""
    trimmed = text.strip()
    if not trimmed:
        return True, None
    digits = trimmed[1:] if trimmed[0] in "+-" else trimmed
    if not digits or not all("0" <= c <= "9" for c in digits):
        return False, None
    value = int(trimmed)
    return (True, value) if INT64[0] <= value <= INT64[1] else (False, None)


def mem_available_mib():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return -1


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def load_per_core():
    return os.getloadavg()[0] / (os.cpu_count() or 1)


def allow_core():
    """In the program's process before it starts: a crash leaves a core to read the stacks from."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    try:
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    except (ValueError, OSError):
        pass


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.counts = collections.Counter()
        self.errors = collections.Counter()
        self.messages = {}  # box picture -> message
        self.faults = []
        self.driver_errors = []
        self.rss = []
        self.baselines = []
        self.heap = []  # heap in use at the baselines, KiB
        self.checked = collections.Counter()  # typed values checked, and why some were not
        self.moved = False  # the layout may have changed since the file was read
        self.actions = 0
        self.actions_since_settle = 0  # what may come back as boxes once a long frame ends
        self.last_action = "the start"
        self.load_worst = load_per_core()
        self.pinger = None
        self.window = None
        self.closed_in = None
        self.slowest = (0.0, 1.0)  # the slow answer nearest its freeze limit, and that limit
        self.elapsed = 0.0
        self.sanitizer_slowness = SANITIZER_SLOWNESS[args.sanitizer]
        # Paths whole: the program runs in the log's folder, where a crash leaves its core.
        args.log = os.path.abspath(args.log)
        self.folder = os.path.dirname(args.log)
        self.log = open(args.log, "w", encoding="utf-8")
        self.journal = open(args.log + ".actions", "w", encoding="utf-8")
        self.started = time.monotonic()
        self.layout_path = args.log + ".layout.json"
        for old in [self.layout_path] + glob.glob(os.path.join(self.folder, "core*")):
            if os.path.exists(old):
                os.remove(old)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", ORVILEN_LAYOUT_FILE=self.layout_path)
        self.proc = subprocess.Popen([os.path.abspath(args.binary)], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, cwd=self.folder,
                                     preexec_fn=allow_core)
        self.x = xping.XConnection(answers=False)  # the pinger has its own

    def open_window(self):
        """The window found, watched and active; False, with the fault, when it never shows."""
        self.window = self.wait_for_window()
        if self.window is None:
            if self.proc.poll() is not None:
                self.faults.append("the program ended at start with %s" % self.proc.returncode)
            else:
                self.faults.append("no window appeared within %.0f s" % self.t(60))
            return False
        self.pinger = xping.Pinger(self.window, every=self.args.ping_every)
        self.pinger.start()
        # The layout as the window opens: the design the baselines put back.
        self.lay = layoutfile.wait_for(self.layout_path, lambda l: l.window.visible,
                                       timeout=self.t(60))
        if not self.lay.window.visible:
            raise DriverError("the layout file never showed the window visible")
        self.designed = {s: getattr(self.lay[SIZED[s][0]], SIZED[s][1]) for s in SPLITTERS}
        boxes = set(self.lay.controls)
        self.box_names = tuple([b for b in BOX_ORDER if b in boxes] +
                               sorted(boxes - set(BOX_ORDER)))
        unknown = set(KNOWN_BOXES) - set(self.box_names)
        if unknown:
            raise DriverError("the program has no box %s" % ", ".join(sorted(unknown)))
        self.defaults = {box: self.lay.default_text(box) for box in self.box_names}
        self.activate()
        return True

    # --- Time.
    def slowness(self):
        """How much longer than on an idle machine things may take now: the sanitizer's cost,
        and the machine's when more is asked of its cores than they have."""
        load = load_per_core()
        self.load_worst = max(self.load_worst, load)
        return self.sanitizer_slowness * max(1.0, load)

    def t(self, seconds):
        """A wait of `seconds` on an idle machine with the release build, as long as it is now."""
        return seconds * self.slowness()

    # --- X helpers.
    def note(self, text):
        self.journal.write("%8.2f %s\n" % (time.monotonic() - self.started, text))
        self.journal.flush()

    def tool(self, *args):
        """xdotool.  A query that does not answer in time is asked again, as often as
        --tool-tries says; input that times out is noted and not sent again, since it may have
        arrived.  Returns its output, None when it failed (a window gone meanwhile)."""
        query = args[0] in QUERIES
        if not query:
            self.note("xdotool " + " ".join(args))
        for attempt in range(self.args.tool_tries if query else 1):
            timeout = self.t(20) * (attempt + 1)
            try:
                result = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                                        timeout=timeout)
            except subprocess.TimeoutExpired:
                self.counts["xdotool timed out"] += 1
                self.note("xdotool %s: no end within %.0f s (load per core %.2f)"
                          % (" ".join(args), timeout, load_per_core()))
                continue
            return result.stdout if result.returncode == 0 else None
        if query:
            raise DriverError("xdotool %s did not answer in %d tries" % (" ".join(args),
                                                                           self.args.tool_tries))
        return None

    def name_of(self, w):
        name = self.tool("getwindowname", str(w))
        return None if name is None else name.strip()

    def windows(self):
        out = self.tool("search", "--onlyvisible", "--pid", str(self.proc.pid))
        return [int(w) for w in (out or "").split()]

    def wait_for_window(self):
        deadline = time.monotonic() + self.t(60)
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return None
            for w in self.windows():
                if self.name_of(w) == "Орвилен":
                    return w
            time.sleep(0.2)
        return None

    def screenshot(self, window, path):
        try:
            subprocess.run(["import", "-window", str(window), path], timeout=self.t(20),
                           capture_output=True)
        except subprocess.TimeoutExpired:
            self.note("no picture of the window within %.0f s" % self.t(20))

    # Points are the screen's, as the layout file gives them.
    def at(self, x, y):
        self.tool("mousemove", str(x), str(y))

    def click(self, x, y, button=1):
        self.tool("mousemove", str(x), str(y), "click", str(button))

    def press_drag(self, start, points):
        """The left button pressed at start, moved through points and let go at the last one."""
        self.moved = True
        self.tool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        for x, y in points:
            self.at(x, y)
        self.tool("mouseup", "1")

    def read_layout(self):
        if self.moved:
            # A drag or a grip moved the parts: once the program has taken the input (it answers
            # a ping only after what came before) and written its file (within some tenths of a
            # second after), the places are the new ones.
            self.pinger.answer_after(time.monotonic(), self.t(self.args.ping_timeout))
            time.sleep(0.25)
            self.moved = False
        self.lay = layoutfile.read(self.layout_path)
        return self.lay

    def px(self, logical):
        """A distance in the window's logical pixels, in the screen's."""
        return int(round(logical * self.lay.scale))

    def button_at(self, name):
        lay = self.read_layout()
        if name == "GroupBox3":
            # On the caption strip: above the sky group, right of the group's left edge.
            area, sky = lay["GroupBox3"], lay["GroupBox1"]
            return area.x + self.px(40), (area.y + sky.y) // 2
        shown = lay.shown(BUTTONS[name])
        return shown.centre() if shown else None

    def press(self, name):
        at = self.button_at(name)
        if at is None:
            self.note("%s is out of sight" % name)
        else:
            self.click(*at)

    def key(self, *keys):
        self.tool("key", "--clearmodifiers", *keys)

    # --- Boxes the program opened.
    def answer_boxes(self, expect=None):
        """Answers every box that is open; returns the messages."""
        names = {w: self.name_of(w) for w in self.windows() if w != self.window}
        # A window that went before its name was read (a popup, a box the program closed) is
        # no longer there to answer.
        extra = [w for w, name in names.items() if name is not None]
        # The About window may open late, once a long frame has ended, beside an error box.
        boxes = [w for w in extra if names[w] == "Орвилен"]
        if len(boxes) > 1:
            self.faults.append("%d boxes open at once" % len(boxes))
        seen = []
        # The error boxes first: while one is open, the About window under it takes no close.
        order = {"Орвилен": 0, "orvilen": 1, "О программе": 2}
        for w in sorted(extra, key=lambda w: order.get(names[w], 0)):
            name = names[w]
            if name == "О программе":
                self.x.close_window(w)
                if self.wait_gone(w, self.t(3)):
                    self.counts["About window closed"] += 1
                else:
                    # Behind a box that opened meanwhile: closed once that one is answered.
                    self.counts["About window not yet closed"] += 1
                continue
            if name == "orvilen":
                # A popup of the program's own, such as a text box's context menu.
                self.counts["popup closed"] += 1
                self.key("Escape")
                continue
            if name != "Орвилен":
                self.faults.append("a window titled %r" % name)
            signature = self.signature(w)
            if signature is None:
                continue  # gone meanwhile
            if expect:
                self.messages[signature] = expect
            message = self.message_of(signature)
            if message is None:
                message = "<a message not met in calibration>"
                self.screenshot(w, "%s.box-%s.png" % (self.args.log, signature.replace(":", "-")))
            self.note("box: %s (the machine has %s MiB available)" % (message, mem_available_mib()))
            seen.append(message)
            self.errors[message] += 1
            # Closed as its title bar's button would: a key sent while the focus is still on
            # the main window would press the default button there instead.
            self.x.close_window(w)
            self.wait_gone(w)
        if extra:
            self.activate()
        return seen

    def wait_gone(self, w, timeout=None):
        deadline = time.monotonic() + (self.t(10) if timeout is None else timeout)
        while w in self.windows():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def activate(self):
        """What a window manager does once a box has closed, and when the user clicks into the
        window: the keyboard to the main window, until the program says it is the active one.
        Without it the window takes the keys but moves no focus, so no box commits."""
        for attempt in range(4):
            if any(w != self.window for w in self.windows()):
                return  # a box or the About window has the keyboard now
            if attempt == 0:
                self.x.focus(self.window)
            else:
                # The X focus may be on the window already, given by the program as the box
                # closed, while Qt did not take it: away and back tells it.
                self.x.refocus(self.window)
            if layoutfile.wait_for(self.layout_path, lambda l: l.data.get("active"),
                                   self.t(2)).data.get("active"):
                if attempt:
                    self.counts["window activated again"] += 1
                return
        self.faults.append("the window does not become active again")

    def signature(self, w):
        """The box's size and its picture above the button row: the same text draws the same.
        Taken until two pictures agree, since a box that has just appeared may not be painted.
        None when the box went meanwhile."""
        shell = self.tool("getwindowgeometry", "--shell", str(w))
        geometry = dict(line.split("=", 1) for line in (shell or "").split() if "=" in line)
        if "WIDTH" not in geometry or "HEIGHT" not in geometry:
            return None
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        rows = max(1, height - 44)
        time.sleep(0.25 * self.sanitizer_slowness)  # a box just mapped paints a moment later
        last = None
        for _ in range(6):
            try:
                raw = subprocess.run(["import", "-window", str(w), "-depth", "8", "rgb:-"],
                                     capture_output=True, timeout=self.t(20)).stdout
            except subprocess.TimeoutExpired:
                raw = b""
            if len(raw) < rows * width * 3:
                if w not in self.windows():
                    return None
                time.sleep(0.1)
                continue
            picture = hashlib.sha1(raw[:rows * width * 3]).hexdigest()[:12]
            if picture == last:
                break
            last = picture
            time.sleep(0.1)
        return "%dx%d:%s" % (width, height, last)

    def message_of(self, signature):
        if signature in self.messages:
            return self.messages[signature]
        # The size alone, when no two known messages share it.
        size = signature.split(":")[0]
        known = {m for s, m in self.messages.items() if s.split(":")[0] == size}
        return known.pop() if len(known) == 1 else None

    def calibrate(self):
        """Provokes each of the program's messages once, to know its box when it comes again."""
        cases = [
            ("Floating point division by zero.", [("cxSpinEdit1", "0")], "Start"),
            ("Could not convert variant of type (Null) into type (Integer)",
             [("cxSpinEdit1", "")], "Start"),
            ("Range check error.", [("cxSpinEdit2", "-1")], "Start"),
            ("Out of memory.", [("cxSpinEdit3", "200000"), ("cxSpinEdit4", "200000")], "Start"),
            ("Integer overflow.", [("camera_pos_h", "2147483647")], "Start"),
            ("Could not convert variant of type (Null) into type (Double)",
             [("camera_h", "")], "ScrollBar3"),
        ]
        for message, values, trigger in cases:
            for box, text in values:
                self.type_and_check(box, text, "tab")
            if trigger == "Start":
                self.press("Start")
            else:
                bar = self.read_layout()[trigger]
                self.click(bar.right - self.px(3), bar.centre()[1])
            seen = []
            deadline = time.monotonic() + self.t(20)
            while not seen and time.monotonic() < deadline:
                time.sleep(0.2)
                seen = self.answer_boxes(expect=message)
            if not seen:
                self.faults.append("calibration: no box for %r" % message)
            self.errors[message] -= len(seen)
            self.press("Stop")
            for box, _ in values:
                self.type_and_check(box, self.defaults[box], "tab")
            self.answer_boxes()
        self.errors = collections.Counter({k: v for k, v in self.errors.items() if v > 0})
        for signature, message in sorted(self.messages.items()):
            self.note("calibrated %s: %s" % (signature, message))

    # --- Values as a user could type them.
    def value_for(self, box):
        r = self.rng.random()
        if r < 0.12:
            return ""
        if r < 0.18:
            return self.rng.choice(JUNK)
        if r < 0.28:
            return str(self.rng.randint(-2000, -1))
        if r < 0.36:
            return self.huge_for(box)
        if r < 0.40 and box in SIZE_BOXES + ("cxSpinEdit2",):
            return str(self.rng.randint(2000, 6000 if box != "cxSpinEdit2" else 5000))
        if r < 0.75:
            return str(self.typical(box))
        return self.defaults[box] or str(self.rng.randint(-5, 5))

    def typical(self, box):
        low, high = TYPICAL.get(box, (1, 1200))
        return self.rng.randint(low, high)

    def huge_for(self, box):
        choices = ["2147483648", "-2147483649", "9223372036854775807", "-9223372036854775808"]
        if box == "cxSpinEdit2":
            choices += ["134217728", "2147483647"]
        elif box not in SIZE_BOXES:
            choices += ["2147483647", "2147483600", "-2147483648", "-2147483600"]
        # A size within 32 bits but past the machine comes only in pairs ("huge pair"): one such
        # side with a partner of 1 is an image that fits, and takes the machine with it.
        return self.rng.choice(choices)

    def type_into(self, box, text, finish):
        """Types `text` into the box as a user does: a click into it, all selected and deleted,
        the text, then Tab, Enter or nothing.  After a Tab the box must hold what the text
        commits (its old value for text that is no number): returns whether it does and, when it
        does not, what may have taken the keys or written the box meanwhile.  None without a
        Tab."""
        before = self.read_layout()
        if not before.data.get("active"):
            self.activate()
            before = self.read_layout()
        place = before.shown(box)
        if place is None:
            # Behind a closed or shrunk group: out of a user's reach too.
            self.note("%s is out of sight" % box)
            self.checked["out of sight"] += 1
            return None
        if not self.click_into(box, place):
            self.note("%s does not take the focus from a click" % box)
        self.key("ctrl+a", "BackSpace")
        if text:
            self.tool("type", "--delay", "2", "--", text)  # "--": a text may start with "-"
        if finish == "tab":
            self.key("Tab")
        elif finish == "enter":
            self.key("Return")  # Start, with the text still being edited
        if finish != "tab":
            return None
        ok, number = parse_box_text(text)
        expected = number if ok else before.value(box)
        # Soon, unless a frame on the worker holds the keys back.
        after = layoutfile.wait_for(
            self.layout_path, lambda l: l.state.get("worker") or (
                l.value(box) == expected and not l.controls[box]["focus"]),
            timeout=self.t(self.args.check_wait))
        held = after.value(box) == expected and after.text(box) == (
            "" if expected is None else str(expected))
        if held:
            return True, []
        # What may have taken the keys or written the box since: an error box or the About
        # window, a frame on the worker (the keys wait for its end), a guiding frame.
        reasons = []
        if any(w != self.window for w in self.windows()):
            reasons.append("a window opened")
        if before.state.get("worker") or after.state.get("worker"):
            reasons.append("a frame on the worker")
        if box in GUIDED and (before.state.get("running") or after.state.get("running")) and (
                before.state.get("holding") is not False or after.state.get("holding") is not False):
            reasons.append("guiding")
        self.note("typed %r into %s: it holds %r (text %r), not %r%s; the window %s, the focus "
                  "on %s, %s" % (text, box, after.value(box), after.text(box), expected,
                                 " (%s)" % ", ".join(reasons) if reasons else "",
                                 "active" if after.data.get("active") else "not active",
                                 after.data.get("focus"), after.state))
        return False, reasons

    def click_into(self, box, place):
        """A click into the box, and the keys only once it has the focus, as a user sees the
        cursor in it before typing.  The layout file said active may still be the state before
        an error box just answered, whose close the program has not taken yet: a click then is
        lost and the keys go where the focus comes back to.  A click during a frame on the
        worker waits with the keys after it, in order, so nothing is waited for then.  Clicked
        again, with the keyboard given back, when the focus does not come; False when it never
        does."""
        for attempt in range(3):
            if attempt:
                self.counts["clicked again"] += 1
                self.answer_boxes()
                self.activate()
                place = self.read_layout().shown(box) or place
            self.click(*place.at(1 / 3, 1 / 2))
            # Once the program has taken the click (it answers a ping only after the input
            # before it), its file shows where the focus went within some tenths of a second.
            self.pinger.answer_after(time.monotonic(), self.t(self.args.ping_timeout))
            lay = layoutfile.wait_for(
                self.layout_path, lambda l: l.state.get("worker") or (
                    l.data.get("active") and l.data.get("focus") == box),
                timeout=self.t(2))
            if lay.state.get("worker") or (lay.data.get("active") and lay.data.get("focus") == box):
                return True
            self.note("the click into %s left the focus on %s, the window %s" % (
                box, lay.data.get("focus"), "active" if lay.data.get("active") else "not active"))
        return False

    def typed_value_fault(self, what):
        self.faults.append(what)
        picture = "%s.typed-%d.png" % (self.args.log, len(self.faults))
        self.screenshot(self.window, picture)
        self.note("the window: " + picture)

    def type_held(self, box, text):
        """type_into with a Tab, typed again while an error box that opened meanwhile took the
        keys; what the last try found, None when the box is out of sight."""
        for _ in range(3):
            result = self.type_into(box, text, "tab")
            if result is None or not self.answer_boxes():
                break
        return result

    def type_and_check(self, box, text, finish):
        """type_into, with a fault when the box does not hold what a Tab commits and nothing
        else can have taken the keys or written it meanwhile."""
        result = self.type_into(box, text, finish)
        if result is None:
            return
        held, reasons = result
        if held:
            self.checked["held"] += 1
        elif reasons:
            self.checked["not told: " + ", ".join(reasons)] += 1
        else:
            self.typed_value_fault("typed %r into %s and Tab, and it does not hold it" % (text, box))

    # --- Actions.
    def act(self):
        kinds = ["type", "button", "camera", "sky", "bar", "grip", "drag", "keys", "about",
                 "object", "huge pair"]
        weights = [34, 20, 12, 6, 10, 3, 3, 6, 1, 2, 1]
        if self.args.kinds:
            chosen = self.args.kinds.split(",")
            weights = [w if k in chosen else 0 for k, w in zip(kinds, weights)]
        kind = self.rng.choices(kinds, weights=weights)[0]
        self.counts[kind] += 1
        self.note("action: " + kind)
        rng = self.rng
        if kind == "type":
            box = rng.choice(self.box_names)
            self.type_and_check(box, self.value_for(box),
                                rng.choice(["tab", "tab", "enter", "none"]))
        elif kind == "button":
            name = rng.choices(list(BUTTONS), weights=[8, 3, 1, 1, 4, 1, 1, 1])[0]
            self.press(name)
        elif kind in ("camera", "sky", "object"):
            view = self.read_layout()[{"camera": "camera", "sky": "ImageEnView1",
                                       "object": "HoldedView"}[kind]]

            def anywhere():
                return (rng.randint(view.x, view.right - 1), rng.randint(view.y, view.bottom - 1))
            if kind == "camera":
                for _ in range(rng.randint(1, 6)):
                    self.at(*anywhere())
                self.click(*anywhere(), rng.choice([1, 1, 1, 3, 4, 5]))
            else:
                self.click(*anywhere(), rng.choice([1, 3, 4, 5]))
        elif kind == "bar":
            bar = self.read_layout()[rng.choice(BARS)]
            left, right, y = bar.x, bar.right, bar.centre()[1]
            if rng.random() < 0.5:
                self.click(rng.choice([left + self.px(3), right - self.px(3),
                                       rng.randint(left, right)]), y)
            else:
                self.press_drag((left + self.px(20), y),
                                [(rng.randint(left - self.px(40), right + self.px(40)),
                                  y + rng.randint(-self.px(10), self.px(10)))
                                 for _ in range(rng.randint(1, 5))])
        elif kind == "grip":
            name = rng.choice(SPLITTERS)
            self.click(*self.read_layout().grip(name).centre())
            self.moved = True
            time.sleep(0.2)
            self.answer_boxes()
            # And open again at its former size, from where the grip stands now.
            self.click(*layoutfile.wait_for(
                self.layout_path, lambda l: l.closed(name), timeout=self.t(2)).grip(name).centre())
            self.moved = True
        elif kind == "drag":
            name = rng.choice(SPLITTERS)
            # On the bar itself beside the grip; dragged away and back.  The way back starts
            # where the pointer was let go, so the drag stays within the bar's travel: the camera
            # bar goes up only about 70 px (the camera view's least height), and a press beyond
            # that lands on the camera view and leaves the bar up.
            start = self.on_bar(name)
            if name == "cxSplitter1":
                end = (start[0] + self.px(rng.randint(-200, 100)), start[1])
            else:
                end = (start[0], start[1] + self.px(rng.randint(-60, 100)))
            self.press_drag(start, [end])
            self.press_drag(end, [start])
        elif kind == "keys":
            self.key(*rng.sample(["Up", "Down", "Prior", "Next", "Home", "End", "Tab",
                                  "shift+Tab", "Return", "space", "Left", "Right"],
                                 rng.randint(1, 4)))
        elif kind == "about":
            self.click(*self.read_layout()[ABOUT_BUTTON].centre())
            time.sleep(0.3)
        elif kind == "huge pair":
            # A sky or camera too large for the machine, or a field whose frames take hours: many
            # stars on a wide sky, whose disks grow with its width.
            first, second, sizes = rng.choice([
                ("cxSpinEdit3", "cxSpinEdit4", ("200000", "200000")),
                ("camera_h", "camera_v", ("100000", "100000")),
                ("cxSpinEdit2", "cxSpinEdit3",
                 rng.choice([("200000", "200000"), ("10000000", "1000"), ("2000000", "20000")])),
            ])
            lay = self.read_layout()
            before = tuple("" if lay.value(b) is None else str(lay.value(b))
                           for b in (first, second))
            self.type_and_check(first, sizes[0], "tab")
            self.type_and_check(second, sizes[1], "tab")
            self.press("Start")
            time.sleep(0.3)
            self.answer_boxes()
            # Put back, so that one side of the pair does not stay to make a huge image later.
            # Not typed again when the pair's error box, come late, takes the keys: a huge
            # camera or sky left running, whose every frame fails, is a user's case too.
            self.type_and_check(first, before[0], "tab")
            self.type_and_check(second, before[1], "tab")

    # --- Checks.
    def vm_rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def check_alive(self, what):
        """The program still there and its window answering: no ping waiting too long, and no
        answer that took longer than a freeze may."""
        if self.proc.poll() is not None:
            self.faults.append("the program ended (%s) after %s" % (self.proc.returncode, what))
            return False
        waited = self.pinger.oldest_wait()
        if waited > self.t(self.args.ping_timeout):
            self.faults.append("the window has not answered a ping for %.1f s, after %s"
                               % (waited, what))
            self.dump_stacks()
            return False
        return self.check_freezes(what)

    def freeze_limit(self):
        return self.args.freeze_limit * self.slowness()

    def check_freezes(self, what):
        """The slow answers the pinger saw since last asked: a fault from freeze_limit on.  A
        freeze going on is waited out, to know its length, as long as a ping may wait."""
        if self.pinger.oldest_wait() > self.freeze_limit():
            deadline = time.monotonic() + self.t(self.args.ping_timeout)
            while self.pinger.oldest_wait() > self.freeze_limit() and time.monotonic() < deadline:
                time.sleep(0.05)
            if self.pinger.oldest_wait() > self.freeze_limit():
                self.faults.append("the window has not answered a ping for %.1f s, by %s"
                                   % (self.pinger.oldest_wait(), what))
                self.dump_stacks()
                return False
        freeze_end = 0.0
        for sent, took in sorted(self.pinger.take_slow()):
            if sent < freeze_end:
                continue  # sent during the freeze an earlier ping shows whole
            freeze_end = sent + took
            at = sent - self.started
            limit = self.freeze_limit()
            self.note("a ping sent at %.2f took %.2f s" % (at, took))
            if took / limit > self.slowest[0] / self.slowest[1]:
                self.slowest = (took, limit)
            if took > limit:
                self.faults.append("the window did not answer for %.2f s (more than %.2f s), "
                                   "from %.2f s of the journal, by %s" % (took, limit, at, what))
        return not self.faults

    def gdb(self, *commands, core=None):
        """gdb on the program or on its core: what it printed, None when it did not end in
        time.  The pinger waits meanwhile, since the program stands still while gdb holds it."""
        where = [os.path.abspath(self.args.binary), core] if core else ["-p", str(self.proc.pid)]
        argv = ["gdb", "-batch", "-nx", *where]
        for command in commands:
            argv += ["-ex", command]
        with self.pinger.pause() if self.pinger and not core else _nothing():
            try:
                result = subprocess.run(argv, capture_output=True, text=True,
                                        timeout=self.t(120))
            except subprocess.TimeoutExpired:
                self.note("gdb %s: no end within %.0f s" % (" ".join(commands), self.t(120)))
                result = None
            if not core and self.proc.poll() is None:
                # A gdb that was stopped may have left the program stopped with it.
                os.kill(self.proc.pid, signal.SIGCONT)
        return None if result is None else result.stdout + result.stderr

    def heap_in_use_kib(self):
        """What the program's heap holds, from glibc's own account: unlike RSS it does not
        count freed memory the allocator keeps for later.  -1 when it could not be read."""
        self.log.flush()
        if self.gdb("call (void) malloc_stats()") is None:
            return -1
        time.sleep(0.2)
        with open(self.args.log, encoding="utf-8", errors="replace") as log:
            lines = log.read().splitlines()
        # The last "Total (incl. mmap):" block: system bytes, then in use bytes.
        for i in range(len(lines) - 1, -1, -1):
            if lines[i].startswith("Total (incl. mmap)"):
                for line in lines[i + 1:i + 3]:
                    if "in use bytes" in line:
                        return int(line.split("=")[1]) // 1024
        return -1

    def dump_stacks(self):
        """Where the program is stuck, or where it crashed when it left a core."""
        cores = glob.glob(os.path.join(self.folder, "core*"))
        if self.proc.poll() is None:
            out = self.gdb("thread apply all bt 30")
        elif cores:
            out = self.gdb("thread apply all bt 30", core=cores[0])
        else:
            return
        path = self.args.log + ".stacks"
        with open(path, "w", encoding="utf-8") as stacks:
            stacks.write(out or "gdb did not end in time\n")
        self.faults.append("stacks written to %s" % path)

    def warm_up(self):
        """The largest sky, camera, field and template the run can make, once, guided a while."""
        for box, text in (("cxSpinEdit3", "6000"), ("cxSpinEdit4", "6000"), ("camera_h", "6000"),
                          ("camera_v", "6000"), ("cxSpinEdit2", "5000")):
            self.type_and_check(box, text, "tab")
        self.press("Start")
        time.sleep(1.0)
        self.press("Capture")  # at (1, 1), on the outline: the whole frame
        time.sleep(3.0)
        self.answer_boxes()
        self.rss.append(self.vm_rss_kib())

    def on_bar(self, name):
        """A point on the splitter's bar beside its grip: a press there drags the bar."""
        lay = self.read_layout()
        bar, grip = lay[name], lay.grip(name)
        if name == "cxSplitter1":  # upright, left of the camera group
            return bar.centre()[0], (grip.bottom + bar.bottom) // 2
        return (grip.right + bar.right) // 2, bar.centre()[1]

    def restore_splitters(self):
        """Each splitter open and at its designed place, as a user puts it back: a click on the
        grip of a closed one, a drag of the bar by what its group is too large or small."""
        for name in SPLITTERS:
            group, side = SIZED[name]
            for _ in range(6):
                lay = self.read_layout()
                if lay.closed(name):
                    self.click(*lay.grip(name).centre())
                    self.moved = True
                    layoutfile.wait_for(self.layout_path, lambda l: not l.closed(name), self.t(2))
                    continue
                excess = getattr(lay[group], side) - self.designed[name]
                if excess == 0:
                    break
                # The bar stands at the group's left or top edge: moved by the excess towards
                # the group, it shrinks it by as much.
                start = self.on_bar(name)
                end = (start[0] + excess, start[1]) if side == "width" else \
                    (start[0], start[1] + excess)
                self.press_drag(start, [end])
                layoutfile.wait_for(self.layout_path,
                                    lambda l: getattr(l[group], side) != self.designed[name] +
                                    excess, self.t(2))
            else:
                lay = self.read_layout()
                self.faults.append("%s could not be put back: %s %s is %d, designed %d%s"
                                   % (name, group, side, getattr(lay[group], side),
                                      self.designed[name], " (closed)" if lay.closed(name) else ""))

    def baseline(self):
        """The splitters put back, the window's defaults typed into every box and checked, a
        Start that must start cleanly, a few frames; then the memory."""
        for attempt in range(3):
            self.press("Stop")
            time.sleep(0.3)  # a tick that came before the Stop may still report its error
            if not self.settle():
                return
            lay = self.read_layout()
            if not lay.state.get("running"):
                break
            # Input that waited for a frame, a Start among it, may have run after the Stop.
            self.note("still running after Stop: %s, the window %s, the focus on %s"
                      % (lay.state, "active" if lay.data.get("active") else "not active",
                         lay.data.get("focus")))
        else:
            self.faults.append("the run does not stop for the baseline: Stop pressed 3 times, "
                               "each time once the window had settled")
            return
        self.restore_splitters()
        for box in self.box_names:
            result = self.type_held(box, self.defaults[box])
            if result is None:
                self.faults.append("the baseline found %s out of sight" % box)
                continue
            held, reasons = result
            if held:
                self.checked["held"] += 1
            else:
                self.typed_value_fault("the baseline typed %r into %s, and it does not hold it%s"
                                       % (self.defaults[box], box,
                                          " (%s)" % ", ".join(reasons) if reasons else ""))
        if self.faults:
            return
        self.press("SkyFit")
        self.press("CameraFit")
        self.press("Start")
        time.sleep(1.0)
        boxes = self.answer_boxes()

        def clean(lay):
            return lay.state.get("running") and all(
                lay.text(box) == self.defaults[box] for box in self.box_names if box not in GUIDED)
        lay = layoutfile.wait_for(self.layout_path, clean, timeout=self.t(3))
        problems = list(boxes)
        if not lay.state.get("running"):
            problems.append("the frame timer is off")
        for box in self.box_names:
            if box not in GUIDED and lay.text(box) != self.defaults[box]:
                problems.append("%s shows %r" % (box, lay.text(box)))
        if problems:
            self.faults.append("the defaults did not start cleanly: %s" % ", ".join(problems))
            picture = "%s.baseline-%d.png" % (self.args.log, len(self.baselines))
            self.screenshot(self.window, picture)
            self.note("the window after the failed baseline: " + picture)
        self.baselines.append(self.vm_rss_kib())
        if not self.args.sanitizer:
            self.heap.append(self.heap_in_use_kib())

    def settle(self):
        """Answers the boxes until none has come for a second and the window answers a ping at
        once.  What was done during a long frame runs after it, in order, once Stop has ended it,
        with its errors; typing meanwhile would reach the window behind that.  Each input held
        back brings at most a box or two, so boxes beyond that are the program's own: a failure
        reported at every frame.  False, with the fault, when the window does not settle."""
        deadline = time.monotonic() + self.t(120)
        quiet_since = time.monotonic()
        boxes = collections.Counter()
        allowed = 2 * self.actions_since_settle + 10
        why = "nothing"
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.faults.append("the program ended (%s) while the window settled"
                                   % self.proc.returncode)
                return False
            latency = self.pinger.answer_after(time.monotonic(), self.t(self.args.ping_timeout))
            if latency is None:
                if self.proc.poll() is None:
                    self.faults.append("the window did not answer a ping within %.0f s while it "
                                       "settled" % self.t(self.args.ping_timeout))
                    self.dump_stacks()
                    return False
                continue
            others = [w for w in self.windows() if w != self.window]  # boxes, popups, About
            boxes.update(self.answer_boxes())
            if sum(boxes.values()) > allowed:
                self.faults.append(
                    "error boxes keep coming with nothing done but answering them: %s, after %d "
                    "actions since the window last settled" % (
                        ", ".join("%d × %s" % (n, m) for m, n in boxes.most_common()),
                        self.actions_since_settle))
                return False
            if not self.check_freezes("the window settling"):
                return False
            busy = self.read_layout().state.get("worker")
            if others or busy or latency > 0.1 * self.slowness():
                why = ("a window besides the main one open" if others else
                       "a frame still on the worker" if busy else
                       "pings answered in %.2f s" % latency)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > 1.0:
                self.actions_since_settle = 0
                return True
            time.sleep(0.1)
        self.faults.append("the window did not settle within %.0f s after Stop: %s"
                           % (self.t(120), why))
        self.dump_stacks()
        return False

    def run(self):
        if not self.open_window():
            return
        self.calibrate()
        start = time.monotonic()
        if not self.faults:
            self.warm_up()
            self.baseline()
        next_check = time.monotonic() + 2
        next_baseline = time.monotonic() + self.args.baseline_every
        while time.monotonic() - start < self.args.seconds and not self.faults:
            self.act()
            self.actions += 1
            self.actions_since_settle += 1
            self.last_action = "action %d" % self.actions
            time.sleep(self.rng.choice([0.0, 0.02, 0.05, 0.2]))
            self.answer_boxes()
            if not self.check_freezes(self.last_action):
                break
            if time.monotonic() >= next_check:
                if not self.check_alive(self.last_action):
                    break
                self.rss.append(self.vm_rss_kib())
                next_check = time.monotonic() + 2
            if time.monotonic() >= next_baseline:
                self.baseline()
                next_baseline = time.monotonic() + self.args.baseline_every
        if not self.faults:
            self.baseline()
            if not self.faults:
                self.check_alive("the last baseline")
        self.elapsed = time.monotonic() - start
        # The heap in use at the same state, the defaults after a Start: the images keep the
        # storage of the largest sizes met, which the warm-up meets first; from there a leak
        # climbs.  RSS is reported too, but it also holds what the allocator keeps once freed.
        # Under AddressSanitizer freed memory waits in quarantine, and its own leak check at the
        # end says more.
        heap = [h for h in self.heap if h >= 0]
        if len(heap) >= 2 and not self.faults:
            allowed = max(self.args.rss_slack_mib * 1024, heap[0] // 4)
            # What a frame of larger sizes left may still be held at a baseline and go with the
            # next frames; a leak stays.  Asked again a few seconds on before it counts.
            for _ in range(2):
                if heap[-1] - heap[0] <= allowed:
                    break
                time.sleep(3)
                again = self.heap_in_use_kib()
                if again < 0:
                    break
                self.note("the heap in use a few seconds after the last baseline: %d KiB" % again)
                heap[-1] = min(heap[-1], again)
            if heap[-1] - heap[0] > allowed:
                self.faults.append("the heap in use grew from %d to %d KiB between the first and "
                                   "last baseline" % (heap[0], heap[-1]))

    def driver_failed(self, trace):
        """The driver stopped on an error of its own: the program's fault if it had ended or
        stopped answering by then, else the driver's."""
        self.note("the driver stopped:\n" + trace)
        if self.proc.poll() is not None:
            self.faults.append("the program ended (%s) after %s"
                               % (self.proc.returncode, self.last_action))
        elif self.pinger and self.pinger.oldest_wait() > self.t(self.args.ping_timeout):
            self.faults.append("the window has not answered a ping for %.1f s, after %s"
                               % (self.pinger.oldest_wait(), self.last_action))
            self.dump_stacks()
        else:
            self.driver_errors.append(trace.strip().splitlines()[-1])
            sys.stderr.write(trace)

    def close(self):
        """The window closed as by its title bar's button, asked again every 0.4 s as a user
        clicks again; the program must then end.  Returns its exit code."""
        if self.pinger:
            self.pinger.stop()
        if self.proc.poll() is not None:
            return self.proc.returncode
        if self.window is None:
            self.proc.kill()
            self.proc.wait()
            return None
        asked = time.monotonic()
        limit = self.t(self.args.close_limit)
        tries = 0
        next_ask = asked
        while self.proc.poll() is None and time.monotonic() - asked < limit:
            if time.monotonic() >= next_ask:
                if tries and self.window not in self.windows():
                    break
                self.x.close_window(self.window)
                tries += 1
                next_ask = time.monotonic() + 0.4
            time.sleep(0.01)
        self.closed_in = time.monotonic() - asked
        if self.proc.poll() is None and self.window in self.windows():
            self.faults.append("the window was still open %.1f s after the first request to close "
                               "it (asked %d times)" % (self.closed_in, tries))
            self.dump_stacks()
            self.proc.kill()
            self.proc.wait()
            return None  # ended by the soak, which said why
        try:
            # The sanitizers' own checks at the end take a while.
            return self.proc.wait(timeout=self.t(60))
        except subprocess.TimeoutExpired:
            self.faults.append("the window closed, but the program had not ended %.0f s later"
                               % (time.monotonic() - asked))
            self.dump_stacks()
            self.proc.kill()
            self.proc.wait()
            return None

    def finish(self):
        exit_code = self.close()
        if exit_code is not None and exit_code < 0:
            try:
                name = signal.Signals(-exit_code).name
            except ValueError:
                name = "signal %d" % -exit_code
            self.faults.append("the program was ended by %s" % name)
            if not os.path.exists(self.args.log + ".stacks"):
                self.dump_stacks()
        elif exit_code not in (0, None):
            self.faults.append("the program ended with exit code %s" % exit_code)
        self.log.close()
        with open(self.args.log, encoding="utf-8", errors="replace") as log:
            text = log.read()
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                       "runtime error:", "Segmentation fault", "terminate called"):
            if marker in text:
                self.faults.append("the program's output holds '%s' (see %s)"
                                   % (marker, self.args.log))
        print("soak: %.0f s, %d actions, seed %d" % (self.elapsed, self.actions, self.args.seed))
        print("soak: actions: " + ", ".join("%s %d" % kv for kv in sorted(self.counts.items())))
        print("soak: error boxes answered: %d" % sum(self.errors.values()))
        for message, count in self.errors.most_common():
            print("soak:   %5d  %s" % (count, message))
        print("soak: VmRSS at the baselines (KiB): %s" % " ".join(map(str, self.baselines)))
        if self.heap:
            print("soak: heap in use at the baselines (KiB): %s" % " ".join(map(str, self.heap)))
        if self.rss:
            print("soak: VmRSS during the run (KiB): min %d, max %d"
                  % (min(self.rss), max(self.rss)))
        print("soak: typed values: " + ", ".join("%s %d" % kv for kv in sorted(self.checked.items())))
        if self.pinger:
            print("soak: pings answered: %d, every %.1f s; the slowest in %.3f s" % (
                self.pinger.count, self.args.ping_every, self.pinger.worst))
            if self.slowest[0]:
                print("soak: the slowest against its limit: %.3f s, where a freeze began at %.2f s "
                      "(%.1f s times the sanitizer's and the load's slowness)"
                      % (self.slowest[0], self.slowest[1], self.args.freeze_limit))
        print("soak: load per core at worst %.2f%s" % (
            self.load_worst, ", %s sanitizer" % self.args.sanitizer if self.args.sanitizer else ""))
        if self.closed_in is not None:
            print("soak: the window closed %.2f s after the first request" % self.closed_in)
        print("soak: exit code %s" % exit_code)
        for fault in self.faults:
            print("soak: FAULT: " + fault)
        for error in self.driver_errors:
            print("soak: DRIVER ERROR (the soak's own, not the program's): " + error)
        print("soak: %s" % ("FAILED" if self.faults else
                            "did not finish" if self.driver_errors else "passed"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--log", default="soak-program.log")
    parser.add_argument("--ping-every", type=float, default=0.2)
    parser.add_argument("--freeze-limit", type=float, default=1.0,
                        help="seconds the window may leave a ping unanswered, on an idle machine")
    parser.add_argument("--ping-timeout", type=float, default=20,
                        help="seconds without an answer that make the program hung")
    parser.add_argument("--close-limit", type=float, default=10,
                        help="seconds the window may stay after the first request to close it")
    parser.add_argument("--tool-tries", type=int, default=3)
    parser.add_argument("--baseline-every", type=float, default=30)
    parser.add_argument("--rss-slack-mib", type=int, default=64)
    parser.add_argument("--sanitizer", default="", choices=sorted(SANITIZER_SLOWNESS))
    parser.add_argument("--check-wait", type=float, default=5,
                        help="seconds a box may take to show what was typed")
    parser.add_argument("--kinds", default="", help="only these actions, e.g. type,button")
    soak = Soak(parser.parse_args())
    try:
        soak.run()
    except Exception:  # noqa: BLE001 - whatever it was, the program is closed and judged
        soak.driver_failed(traceback.format_exc())
    soak.finish()
    sys.exit(1 if soak.faults else 2 if soak.driver_errors else 0)


if __name__ == "__main__":
    main()
