"""How long the window's thread stalls when the window is resized or a splitter dragged over a very
wide sky, frames running and stopped.

Starts the program on the X display this runs on with a few stars on a sky of the given size,
then resizes the window (xdotool windowsize) and drags the splitters' grips, and after each step
pings the window (_NET_WM_PING, answered by the program's own event loop) every 10 ms for a
while.  Prints the slowest answer of each phase; fails when one took longer than the bound.

Usage: resizetime.py <program> <sky width> <sky height> <steps> <bound in seconds>
"""
import os
import subprocess
import sys
import tempfile
import time

import layoutfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts", "soak"))
import xping  # noqa: E402


def ping(connection, window, timeout=10.0):
    """How long the window took to answer one ping; `timeout` when it did not."""
    start = time.monotonic()
    stamp = connection.send_ping(window)
    while time.monotonic() - start < timeout:
        if stamp in connection.answers():
            return time.monotonic() - start
        time.sleep(0.001)
    return timeout


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=60).stdout


def worst_ping(pinger, window, seconds):
    worst = 0.0
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        worst = max(worst, ping(pinger, int(window)))
        time.sleep(0.01)
    return worst


def main():
    program, width, height, steps, bound = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]),
                                            int(sys.argv[4]), float(sys.argv[5]))
    layout_path = os.path.join(tempfile.gettempdir(), "resizetime-%d.json" % os.getpid())
    process = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, ORVILEN_LAYOUT_FILE=layout_path))
    failed = False
    try:
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(process.pid)], capture_output=True, text=True,
                                timeout=30).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)
        time.sleep(0.3)
        for tabs, text in ((3, 10), (1, width), (1, height)):
            for _ in range(tabs):
                xdotool("key", "Tab")
            xdotool("key", "ctrl+a")
            xdotool("type", str(text))
        xdotool("key", "Return")
        started = layoutfile.wait_for(
            layout_path, lambda l: l.state.get("running") and not l.state.get("worker"), 120)
        if not started.state.get("running"):
            raise RuntimeError("the run did not start")
        pinger = xping.XConnection()
        geometry = started.window
        base_w, base_h = geometry.width // started.scale, geometry.height // started.scale
        for phase in ("frames running", "stopped"):
            if phase == "stopped":
                x, y = layoutfile.read(layout_path)["cxButton2"].centre()
                xdotool("mousemove", "--sync", x, y, "click", "1")
                layoutfile.wait_for(layout_path, lambda l: not l.state.get("running"), 30)
                time.sleep(1.0)
            worst_size = 0.0
            for step in range(steps):
                grow = 40 if step % 2 == 0 else 0
                xdotool("windowsize", window, base_w + grow, base_h + grow // 2)
                worst_size = max(worst_size, worst_ping(pinger, window, 0.5))
            worst_drag = 0.0
            lay = layoutfile.read(layout_path)
            for name in ("cxSplitter1", "cxSplitter2"):
                try:
                    grip = lay.grip(name)
                except KeyError:
                    continue
                if not grip.visible or grip.width <= 0:
                    continue
                # On the bar beside its grip (a click on the grip closes a side): the sky's
                # bar moves left, the camera's up.
                x, y = grip.centre()
                across = name == "cxSplitter1"
                if across:
                    y -= 40 * lay.scale
                else:
                    x -= 40 * lay.scale
                xdotool("mousemove", "--sync", x, y, "mousedown", "1")
                for step in range(1, steps + 1):
                    d = 8 * step * lay.scale
                    xdotool("mousemove", x - d if across else x, y if across else y - d)
                    worst_drag = max(worst_drag, worst_ping(pinger, window, 0.15))
                xdotool("mouseup", "1")
                worst_drag = max(worst_drag, worst_ping(pinger, window, 0.5))
            sky = layoutfile.read(layout_path)["ImageEnView1"]
            over = max(worst_size, worst_drag) > bound
            failed = failed or over
            print("%s: slowest answer %.3f s after a window resize, %.3f s during a splitter "
                  "drag (the sky view %d x %d after it)%s" % (phase, worst_size, worst_drag, sky.width,
                                                   sky.height, "  OVER" if over else ""),
                  flush=True)
    finally:
        process.kill()
        process.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
