#!/usr/bin/env python3
"""Drives the real program with random user actions for a bounded time and checks that it stays
alive, answers, shows at most one error box at a time and does not keep growing in memory.

Run inside an X server (scripts/soak.sh starts Xvfb).  Places are those of the window's designed
layout at 96 dpi, relative to its top-left corner; an action that changes the layout (a splitter
grip or drag) puts it back before the next one.
"""
import argparse
import collections
import hashlib
import os
import random
import subprocess
import sys
import time

import xping

# The boxes and where to click into their text, (x, y) in window pixels.
BOXES = {
    "cxSpinEdit1": (131, 468), "cxSpinEdit2": (131, 491), "cxSpinEdit3": (131, 514),
    "cxSpinEdit4": (131, 538), "cxSpinEdit5": (294, 474), "cxSpinEdit6": (294, 508),
    "hold_h": (461, 474), "hold_v": (461, 494), "GidErrorH": (591, 532),
    "GidErrorV": (591, 556), "camera_h": (736, 283), "camera_v": (736, 307),
    "camera_pos_h": (736, 331), "camera_pos_v": (740, 377),
}
DEFAULTS = {
    "cxSpinEdit1": "50", "cxSpinEdit2": "50", "cxSpinEdit3": "1000", "cxSpinEdit4": "800",
    "cxSpinEdit5": "5", "cxSpinEdit6": "20", "camera_h": "640", "camera_v": "480",
    "camera_pos_h": "1", "camera_pos_v": "1", "hold_h": "1", "hold_v": "1",
    "GidErrorH": "", "GidErrorV": "",
}
BUTTONS = {
    "Start": (74, 442), "Stop": (212, 442), "SkyFit": (345, 442), "SkyManual": (410, 442),
    "Capture": (570, 442), "CameraFit": (692, 253), "CameraManual": (757, 253),
    "GroupBox3": (40, 7),
}
ABOUT_BUTTON = (11, 568)
# Scroll bars: left end, right end, row.
BARS = {
    "ScrollBar1": (675, 834, 353), "ScrollBar2": (677, 836, 397),
    "ScrollBar3": (516, 675, 474), "ScrollBar4": (516, 675, 494),
}
SKY_VIEW = (10, 30, 640, 400)
CAMERA_VIEW = (665, 35, 838, 210)
OBJECT_VIEW = (705, 440, 840, 560)
# Each grip, and where it stands once its group is closed.
GRIPS = {"cxSplitter1": ((655, 213), (840, 213)), "cxSplitter2": ((751, 219), (751, 408))}
SIZE_BOXES = ("cxSpinEdit3", "cxSpinEdit4", "camera_h", "camera_v")
JUNK = ["abc", "-", "1e5", " ", "12a", "+", "0x10", "99999999999999999999", "--5"]


def mem_available_mib():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return -1


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.counts = collections.Counter()
        self.errors = collections.Counter()
        self.messages = {}  # box picture -> message
        self.faults = []
        self.rss = []
        self.baselines = []
        self.heap = []  # heap in use at the baselines, KiB
        self.ping_worst = 0.0
        self.model = dict(DEFAULTS)  # what the driver typed last into each box
        self.log = open(args.log, "w", encoding="utf-8")
        self.journal = open(args.log + ".actions", "w", encoding="utf-8")
        self.started = time.monotonic()
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        self.proc = subprocess.Popen([args.binary], stdout=self.log, stderr=subprocess.STDOUT,
                                     env=env)
        self.x = xping.XConnection()
        self.window = self.wait_for_window()
        self.tool("windowfocus", "--sync", str(self.window))

    # --- X helpers.
    def note(self, text):
        self.journal.write("%8.2f %s\n" % (time.monotonic() - self.started, text))
        self.journal.flush()

    def tool(self, *args, check=False, timeout=10):
        if args and args[0] in ("mousemove", "key", "type", "mouseup"):
            self.note("xdotool " + " ".join(args))
        result = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def windows(self):
        out = self.tool("search", "--onlyvisible", "--pid", str(self.proc.pid))
        return [int(w) for w in out.split()]

    def wait_for_window(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                sys.exit("soak: the program ended at start with %s" % self.proc.returncode)
            for w in self.windows():
                if self.tool("getwindowname", str(w)).strip() == "Орвилен":
                    return w
            time.sleep(0.2)
        sys.exit("soak: no window appeared")

    def at(self, x, y):
        self.tool("mousemove", "--window", str(self.window), str(x), str(y))

    def click(self, x, y, button=1):
        self.tool("mousemove", "--window", str(self.window), str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.tool("key", "--clearmodifiers", *keys)

    # --- Boxes the program opened.
    def answer_boxes(self, expect=None):
        """Answers every box that is open; returns the messages."""
        extra = [w for w in self.windows() if w != self.window]
        names = {w: self.tool("getwindowname", str(w)).strip() for w in extra}
        # The About window may open late, once a long frame has ended, beside an error box.
        boxes = [w for w in extra if names[w] == "Орвилен"]
        if len(boxes) > 1:
            self.faults.append("%d boxes open at once" % len(boxes))
        seen = []
        for w in extra:
            name = names[w]
            if name == "О программе":
                self.counts["About window closed"] += 1
                self.x.close_window(w)
                continue
            if name == "orvilen":
                # A popup of the program's own, such as a text box's context menu.
                self.counts["popup closed"] += 1
                self.key("Escape")
                continue
            if name != "Орвилен":
                self.faults.append("a window titled %r" % name)
            signature = self.signature(w)
            if expect:
                self.messages[signature] = expect
            message = self.message_of(signature)
            if message is None:
                message = "<a message not met in calibration>"
                subprocess.run(["import", "-window", str(w), "%s.box-%s.png"
                                % (self.args.log, signature.replace(":", "-"))], timeout=20)
            self.note("box: %s (the machine has %s MiB available)" % (message, mem_available_mib()))
            seen.append(message)
            self.errors[message] += 1
            # Closed as its title bar's button would: a key sent while the focus is still on
            # the main window would press the default button there instead.
            self.x.close_window(w)
            deadline = time.monotonic() + 10
            while w in self.windows() and time.monotonic() < deadline:
                time.sleep(0.02)
        if extra:
            self.tool("windowfocus", str(self.window))
        return seen

    def signature(self, w):
        """The box's size and its picture above the button row: the same text draws the same.
        Taken until two pictures agree, since a box that has just appeared may not be painted."""
        geometry = dict(line.split("=", 1) for line in
                        self.tool("getwindowgeometry", "--shell", str(w)).split())
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        rows = max(1, height - 44)
        time.sleep(0.25)  # a box that has just been mapped paints a moment later
        last = None
        for _ in range(6):
            raw = subprocess.run(["import", "-window", str(w), "-depth", "8", "rgb:-"],
                                 capture_output=True, timeout=20).stdout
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
                self.type_into(box, text, "tab")
            if trigger == "Start":
                self.click(*BUTTONS["Start"])
            else:
                left, right, y = BARS[trigger]
                self.click(right - 3, y)
            seen = []
            deadline = time.monotonic() + 20
            while not seen and time.monotonic() < deadline:
                time.sleep(0.2)
                seen = self.answer_boxes(expect=message)
            if not seen:
                self.faults.append("calibration: no box for %r" % message)
            self.errors[message] -= len(seen)
            self.click(*BUTTONS["Stop"])
            for box, _ in values:
                self.type_into(box, DEFAULTS[box], "tab")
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
        return DEFAULTS[box] or str(self.rng.randint(-5, 5))

    def typical(self, box):
        ranges = {"cxSpinEdit1": (0, 2100), "cxSpinEdit2": (0, 300), "cxSpinEdit5": (0, 30),
                  "cxSpinEdit6": (0, 60), "camera_pos_h": (-700, 1500),
                  "camera_pos_v": (-500, 1200), "hold_h": (-50, 700), "hold_v": (-50, 500),
                  "GidErrorH": (-20, 20), "GidErrorV": (-20, 20)}
        low, high = ranges.get(box, (1, 1200))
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
        x, y = BOXES[box]
        self.click(x, y)
        self.key("ctrl+a", "BackSpace")
        if text:
            self.tool("type", "--delay", "2", "--", text)  # "--": a text may start with "-"
        if finish == "tab":
            self.key("Tab")
        elif finish == "enter":
            self.key("Return")  # Start, with the text still being edited
        self.model[box] = text if text.lstrip("-").isdigit() else self.model[box]
        if text == "":
            self.model[box] = ""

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
            box = rng.choice(list(BOXES))
            self.type_into(box, self.value_for(box), rng.choice(["tab", "tab", "enter", "none"]))
        elif kind == "button":
            name = rng.choices(list(BUTTONS), weights=[8, 3, 1, 1, 4, 1, 1, 1])[0]
            self.click(*BUTTONS[name])
        elif kind == "camera":
            for _ in range(rng.randint(1, 6)):
                self.at(rng.randint(CAMERA_VIEW[0], CAMERA_VIEW[2]),
                        rng.randint(CAMERA_VIEW[1], CAMERA_VIEW[3]))
            self.click(rng.randint(CAMERA_VIEW[0], CAMERA_VIEW[2]),
                       rng.randint(CAMERA_VIEW[1], CAMERA_VIEW[3]), rng.choice([1, 1, 1, 3, 4, 5]))
        elif kind == "sky":
            self.click(rng.randint(SKY_VIEW[0], SKY_VIEW[2]), rng.randint(SKY_VIEW[1], SKY_VIEW[3]),
                       rng.choice([1, 3, 4, 5]))
        elif kind == "object":
            self.click(rng.randint(OBJECT_VIEW[0], OBJECT_VIEW[2]),
                       rng.randint(OBJECT_VIEW[1], OBJECT_VIEW[3]), rng.choice([1, 3, 4, 5]))
        elif kind == "bar":
            left, right, y = BARS[rng.choice(list(BARS))]
            if rng.random() < 0.5:
                self.click(rng.choice([left + 3, right - 3, rng.randint(left, right)]), y)
            else:
                self.tool("mousemove", "--window", str(self.window), str(left + 20), str(y),
                          "mousedown", "1")
                for _ in range(rng.randint(1, 5)):
                    self.at(rng.randint(left - 40, right + 40), y + rng.randint(-10, 10))
                self.tool("mouseup", "1")
        elif kind == "grip":
            name = rng.choice(list(GRIPS))
            open_at, closed_at = GRIPS[name]
            self.click(*open_at)
            time.sleep(0.2)
            self.answer_boxes()
            self.click(*closed_at)  # and open again at its former size
        elif kind == "drag":
            name = rng.choice(list(GRIPS))
            (gx, gy), _ = GRIPS[name]
            # Beside the grip, on the bar itself; dragged away and back.  The way back starts
            # where the pointer was let go, so the drag stays within the bar's travel: the camera
            # bar goes up only about 70 px (the camera view's least height), and a press beyond
            # that lands on the camera view and leaves the bar up.
            sx, sy = (gx, gy + 80) if name == "cxSplitter1" else (gx + 60, gy)
            dx, dy = (rng.randint(-200, 100), 0) if name == "cxSplitter1" else \
                (0, rng.randint(-60, 100))
            self.tool("mousemove", "--window", str(self.window), str(sx), str(sy), "mousedown", "1")
            self.at(sx + dx, sy + dy)
            self.tool("mouseup", "1")
            self.tool("mousemove", "--window", str(self.window), str(sx + dx), str(sy + dy),
                      "mousedown", "1")
            self.at(sx, sy)
            self.tool("mouseup", "1")
        elif kind == "keys":
            self.key(*rng.sample(["Up", "Down", "Prior", "Next", "Home", "End", "Tab",
                                  "shift+Tab", "Return", "space", "Left", "Right"],
                                 rng.randint(1, 4)))
        elif kind == "about":
            self.click(*ABOUT_BUTTON)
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
            before = (self.model[first], self.model[second])
            self.type_into(first, sizes[0], "tab")
            self.type_into(second, sizes[1], "tab")
            self.click(*BUTTONS["Start"])
            time.sleep(0.3)
            self.answer_boxes()
            # Put back, so that one side of the pair does not stay to make a huge image later.
            self.type_into(first, before[0], "tab")
            self.type_into(second, before[1], "tab")

    # --- Checks.
    def vm_rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def check_alive(self, what):
        if self.proc.poll() is not None:
            self.faults.append("the program ended (%s) after %s" % (self.proc.returncode, what))
            return False
        latency = self.x.ping(self.window, self.args.ping_timeout)
        if latency is None:
            self.faults.append("no answer to a ping within %ss after %s"
                               % (self.args.ping_timeout, what))
            self.dump_stacks()
            return False
        self.ping_worst = max(self.ping_worst, latency)
        return True

    def heap_in_use_kib(self):
        """What the program's heap holds, from glibc's own account: unlike RSS it does not
        count freed memory the allocator keeps for later."""
        self.log.flush()
        subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex",
                        "call (void) malloc_stats()"], capture_output=True, timeout=120)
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
        """Where the program is stuck, into the program's log."""
        result = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex",
                                 "thread apply all bt 30"], capture_output=True, text=True,
                                timeout=120)
        with open(self.args.log + ".stacks", "w", encoding="utf-8") as out:
            out.write(result.stdout)
            out.write(result.stderr)
        self.faults.append("stacks written to %s.stacks" % self.args.log)

    def warm_up(self):
        """The largest sky, camera, field and template the run can make, once, guided a while."""
        for box, text in (("cxSpinEdit3", "6000"), ("cxSpinEdit4", "6000"), ("camera_h", "6000"),
                          ("camera_v", "6000"), ("cxSpinEdit2", "5000")):
            self.type_into(box, text, "tab")
        self.click(*BUTTONS["Start"])
        time.sleep(1.0)
        self.click(*BUTTONS["Capture"])  # at (1, 1), on the outline: the whole frame
        time.sleep(3.0)
        self.answer_boxes()
        self.rss.append(self.vm_rss_kib())

    def baseline(self):
        """The window's defaults typed into every box, a Start, a few frames; then the memory."""
        self.click(*BUTTONS["Stop"])
        time.sleep(0.3)  # a tick that came before the Stop may still report its error
        self.settle()
        for box in BOXES:
            # A box that opens while the text is typed takes the keys: type it again.
            for _ in range(3):
                self.type_into(box, DEFAULTS[box], "tab")
                if not self.answer_boxes():
                    break
        self.click(*BUTTONS["SkyFit"])
        self.click(*BUTTONS["CameraFit"])
        self.click(*BUTTONS["Start"])
        time.sleep(1.0)
        boxes = self.answer_boxes()
        if boxes:
            self.faults.append("the defaults did not start cleanly: %s" % ", ".join(boxes))
            picture = "%s.baseline-%d.png" % (self.args.log, len(self.baselines))
            subprocess.run(["import", "-window", str(self.window), picture], timeout=20)
            self.note("the window after the failed baseline: " + picture)
        self.baselines.append(self.vm_rss_kib())
        if not self.args.sanitized:
            self.heap.append(self.heap_in_use_kib())

    def settle(self):
        """Answers the boxes until none has come for a second and the window answers a ping at
        once.  What was done during a long frame runs after it, in order, once Stop has ended it,
        with its errors; typing meanwhile would reach the window behind that."""
        deadline = time.monotonic() + 120
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            latency = self.x.ping(self.window, self.args.ping_timeout)
            others = [w for w in self.windows() if w != self.window]  # boxes, popups, About
            self.answer_boxes()
            if others or latency is None or latency > 0.1:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > 1.0:
                return
            time.sleep(0.1)

    def run(self):
        self.calibrate()
        start = time.monotonic()
        self.warm_up()
        self.baseline()
        next_check = time.monotonic() + 2
        next_baseline = time.monotonic() + self.args.baseline_every
        actions = 0
        while time.monotonic() - start < self.args.seconds and not self.faults:
            self.act()
            actions += 1
            time.sleep(self.rng.choice([0.0, 0.02, 0.05, 0.2]))
            self.answer_boxes()
            if time.monotonic() >= next_check:
                if not self.check_alive("action %d" % actions):
                    break
                self.rss.append(self.vm_rss_kib())
                next_check = time.monotonic() + 2
            if time.monotonic() >= next_baseline:
                self.baseline()
                next_baseline = time.monotonic() + self.args.baseline_every
        if not self.faults:
            self.baseline()
            self.check_alive("the last baseline")
        elapsed = time.monotonic() - start
        # The heap in use at the same state, the defaults after a Start: the images keep the
        # storage of the largest sizes met, which the warm-up meets first; from there a leak
        # climbs.  RSS is reported too, but it also holds what the allocator keeps once freed.
        # Under AddressSanitizer freed memory waits in quarantine, and its own leak check at the
        # end says more.
        if self.heap and min(self.heap) >= 0:
            growth = self.heap[-1] - self.heap[0]
            if growth > max(self.args.rss_slack_mib * 1024, self.heap[0] // 4):
                self.faults.append("the heap in use grew from %d to %d KiB between the first and "
                                   "last baseline" % (self.heap[0], self.heap[-1]))
        self.finish(elapsed, actions)

    def finish(self, elapsed, actions):
        exit_code = None
        if self.proc.poll() is None:
            self.x.close_window(self.window)
            try:
                exit_code = self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.faults.append("the program did not end when its window was closed")
                self.proc.kill()
        else:
            exit_code = self.proc.returncode
        if exit_code not in (0, None):
            self.faults.append("the program ended with exit code %s" % exit_code)
        self.log.close()
        with open(self.args.log, encoding="utf-8", errors="replace") as log:
            text = log.read()
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                       "Segmentation fault", "terminate called"):
            if marker in text:
                self.faults.append("the program's output holds '%s' (see %s)"
                                   % (marker, self.args.log))
        print("soak: %.0f s, %d actions, seed %d" % (elapsed, actions, self.args.seed))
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
        print("soak: slowest answer to a ping: %.3f s" % self.ping_worst)
        print("soak: exit code %s" % exit_code)
        for fault in self.faults:
            print("soak: FAULT: " + fault)
        print("soak: %s" % ("FAILED" if self.faults else "passed"))
        return not self.faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--log", default="soak-program.log")
    parser.add_argument("--ping-timeout", type=float, default=20)
    parser.add_argument("--baseline-every", type=float, default=30)
    parser.add_argument("--rss-slack-mib", type=int, default=64)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--kinds", default="", help="only these actions, e.g. type,button")
    soak = Soak(parser.parse_args())
    soak.run()
    sys.exit(1 if soak.faults else 0)


if __name__ == "__main__":
    main()
