"""How long the program takes to end after the desktop asks its window to close, during heavy work.

Each try starts the program on the X display this runs on, gives it a wide sky with many large
stars, starts the run with Enter and, at a random moment, asks the window to close as a title
bar's close button does (WM_DELETE_WINDOW), again every 0.4 s as a user clicks again, until the
program has ended.  Some tries first leave input waiting for the running frame, or make a Start
fail so that its error box is up when the close comes.  Meanwhile other processes keep some of
the cores busy.  Prints each close's time and the worst one; fails when one took longer than the
bound.

Usage: closetime.py <program> <tries> <bound in seconds> <busy cores> [seed]
"""
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import time

import layoutfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts", "soak"))
import xping  # noqa: E402

STARS = 200000
SKY = (20000, 3232)  # disks up to 400 pixels across
GIVE_UP = 30.0       # a close not honoured by then counts as this long


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=30).stdout


def busy(parent):
    """A core kept busy until the measure ends, or its process does, however it ends."""
    while os.getppid() == parent:
        for _ in range(100000):
            pass


def windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True).stdout
    return found.split()


def typed(box_tabs, text):
    """Tabs from the current box on, then the box's text replaced by `text`."""
    for _ in range(box_tabs):
        xdotool("key", "Tab")
    xdotool("key", "ctrl+a")
    xdotool("type", text)


def one_try(program, closer, rng, number):
    layout_path = os.path.join(tempfile.gettempdir(), "closetime-%d.json" % os.getpid())
    if os.path.exists(layout_path):
        os.remove(layout_path)
    process = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, ORVILEN_LAYOUT_FILE=layout_path))
    try:
        window = None
        deadline = time.monotonic() + 30
        while not window and time.monotonic() < deadline:
            found = windows(process.pid)
            window = found[0] if found else None
            if not window:
                time.sleep(0.1)
        if not window:
            raise RuntimeError("the program's window did not appear")
        xdotool("windowfocus", "--sync", window)
        time.sleep(0.3)
        # From the rate box, which has the focus at start: the stars, the sky's width and height.
        typed(3, str(STARS))
        typed(1, str(SKY[0]))
        typed(1, str(SKY[1]))
        typed_in = layoutfile.wait_for(
            layout_path, lambda l: (l.text("cxSpinEdit2"), l.text("cxSpinEdit3"), l.text(
                "cxSpinEdit4")) == (str(STARS), str(SKY[0]), str(SKY[1])), 10)
        if typed_in.text("cxSpinEdit4") != str(SKY[1]):
            raise RuntimeError("the boxes do not hold what was typed: %s" % typed_in.controls)
        xdotool("key", "Return")
        started = time.monotonic()
        # The frames are heavy: the worker runs them, which the program reports.
        if not layoutfile.wait_for(layout_path, lambda l: l.state.get("worker"), 10).state.get(
                "worker"):
            raise RuntimeError("no job went to the worker")
        kind = ("frame", "held input", "error box")[number % 3]
        wait = rng.uniform(0.3, 5.0)
        time.sleep(max(0.0, started + (wait / 2 if kind != "frame" else wait) - time.monotonic()))
        if kind == "held input":
            # Typing and a click that wait for the running frame, replayed when it ends.
            xdotool("key", "shift+Tab", "shift+Tab")
            xdotool("type", "7")
        elif kind == "error box":
            # One star past the limit: a heavy Start that fails, whose box may be up at the close.
            xdotool("key", "shift+Tab", "shift+Tab", "ctrl+a")
            xdotool("type", "134217728")
            xdotool("key", "Tab", "Return")
        if kind != "frame":
            time.sleep(wait / 2)
        if kind == "error box":
            # The Start runs once the frame it waited for has ended: the close comes with its box
            # up.
            deadline = time.monotonic() + 60
            while len(windows(process.pid)) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            if len(windows(process.pid)) < 2:
                # The keys went astray on a loaded machine (the failed Start itself is held by
                # the runner's tests): the close is measured all the same, behind the frames.
                print("try %2d: the failed Start's error box did not open; the close is asked "
                      "without it" % number)
                kind = "frame"
            else:
                time.sleep(rng.uniform(0.0, 0.5))
        asked = time.monotonic()
        last = 0.0
        while process.poll() is None and time.monotonic() - asked < GIVE_UP:
            if time.monotonic() - last >= 0.4:
                closer.close_window(int(window))
                last = time.monotonic()
            time.sleep(0.005)
        took = time.monotonic() - asked
        if process.poll() is None:
            took = GIVE_UP
        return kind, asked - started, took
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()


def main():
    program, tries, bound, cores = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(
        sys.argv[4])
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else random.randrange(1 << 31)
    print("seed %d, %d tries, %d busy cores of %d" % (seed, tries, cores, os.cpu_count()))
    rng = random.Random(seed)
    load = [multiprocessing.Process(target=busy, args=(os.getpid(),), daemon=True) for _ in range(cores)]
    for p in load:
        p.start()
    # Sends the closes and reads no answers.
    closer = xping.XConnection(answers=False)
    worst = 0.0
    failed = 0
    try:
        for number in range(tries):
            kind, wait, took = one_try(program, closer, rng, number)
            worst = max(worst, took)
            over = took > bound
            failed += over
            print("try %2d: %-10s close asked %.2f s after Start, program ended %.3f s later%s" %
                  (number + 1, kind, wait, took, "  OVER" if over else ""), flush=True)
    finally:
        for p in load:
            p.terminate()
    print("worst close: %.3f s over %d tries; %d over %.1f s" % (worst, tries, failed, bound))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
