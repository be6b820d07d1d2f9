#!/usr/bin/env python3
"""The guiding graph's end-to-end checks on screenshots of the running program.

  graph-screenshot.py star <screen.ppm> <main window's layout file>
      prints the screen position of a star in the camera view, the largest one, to click on
  graph-screenshot.py check <screen.ppm> <graph window geometry> <out.png> [truth|designed]
      saves the screenshot as PNG and checks that the graph's strip chart draws the
      errors as lines across many columns; with "truth", that it draws the lab's true error
      (dark, dotted) across many too, with "designed" that it draws none of it

The graph window's geometry is xdotool's --shell output; the main window's places come from the
layout file it writes (ORVILEN_LAYOUT_FILE).  Standard library only.
"""
import importlib.util
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_screenshot",
                                              os.path.join(here, "check-screenshot.py"))
shots = importlib.util.module_from_spec(spec)
spec.loader.exec_module(shots)
layoutfile = shots.layoutfile

# The colours of the horizontal and the vertical error's lines.
ERRORS = ((0x1f, 0x77, 0xb4), (0xd6, 0x27, 0x28))
# And of the lab's true error, dark and dotted.
TRUTH = ((0x08, 0x2a, 0x55), (0x7a, 0x0c, 0x0c))


def geometry(path):
    values = dict(line.strip().split("=", 1) for line in open(path) if "=" in line)
    return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}


def star(screen, layout):
    camera = shots.View(screen, (0, 0), layout["camera"].place())
    blobs = [b for b in camera.blobs() if b[2] <= 15 and b[3] <= 15]
    if not blobs:
        print("no star in the camera view", file=sys.stderr)
        return 1
    # The largest star keeps its place best under the jitter.
    cx, cy, _, _, _ = max(blobs, key=lambda b: b[4])
    print(int(round(cx)), int(round(cy)))
    return 0


def near(p, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(p, colour))


def check(screen, where, out, truth=None):
    screen.save_png(out)
    left, top, width, height = where["X"], where["Y"], where["WIDTH"], where["HEIGHT"]
    # The strip chart takes the left three quarters of the window, above the figures.
    columns, true_columns = set(), set()
    pixels = 0
    for y in range(max(top, 0), min(top + height * 3 // 4, screen.height)):
        for x in range(max(left, 0), min(left + width * 3 // 4, screen.width)):
            p = screen.at(x, y)
            if any(near(p, colour) for colour in ERRORS):
                columns.add(x)
                pixels += 1
            if any(near(p, colour, 20) for colour in TRUTH):
                true_columns.add(x)
    ok = len(columns) >= 150
    print(("ok   " if ok else "FAIL ") +
          "the strip chart draws the errors across %d columns (%d pixels)" %
          (len(columns), pixels))
    if truth == "truth":
        seen = len(true_columns) >= 100
        print(("ok   " if seen else "FAIL ") +
              "the true error is drawn across %d columns" % len(true_columns))
        ok = ok and seen
    elif truth == "designed":
        # The legend's and the axes' dark text may come near the colours here and there.
        clean = len(true_columns) < 40
        print(("ok   " if clean else "FAIL ") +
              "no true error: %d columns of its colours" % len(true_columns))
        ok = ok and clean
    print("screenshot: %s" % out)
    return 0 if ok else 1


def main():
    command = sys.argv[1]
    screen = shots.Screen(sys.argv[2])
    if command == "star":
        return star(screen, layoutfile.read(sys.argv[3]))
    return check(screen, geometry(sys.argv[3]), sys.argv[4],
                 sys.argv[5] if len(sys.argv) > 5 else None)


if __name__ == "__main__":
    sys.exit(main())
