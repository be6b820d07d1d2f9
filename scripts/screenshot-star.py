#!/usr/bin/env python3
"""Reads a screen of the running Orvilen window for scripts/screenshot.sh.

  pick <screen.ppm> <layout.json> <n>  prints the screen point of the n-th largest star in the
                                       camera view (counting from 1, wrapping around)
  held <screen.ppm> <layout.json>      succeeds when the object view shows a held star's
                                       template, not the button face it starts with

layout.json is the layout file the program writes (ORVILEN_LAYOUT_FILE), where the views are
on the screen.  Standard library only; the reading of screens and views is the end-to-end
check's.
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "check_screenshot", os.path.join(HERE, "..", "tests", "ui", "e2e", "check-screenshot.py"))
check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check)


def pick(screen, layout, n):
    camera = check.View(screen, (0, 0), layout["camera"].place())
    # Stars, not the outline of the camera's field that runs along the image's edges.
    stars = [b for b in camera.blobs() if b[2] <= 15 and b[3] <= 15]
    if not stars:
        return 1
    # Stars jitter between this screen and the click, so a big one is hit surely; the picture
    # reads best with the marker away from the edges, so of the big ones those of the image's
    # middle come first.
    def inner(b):
        return (abs(b[0] - (camera.left + camera.right) / 2) < 0.3 * camera.width and
                abs(b[1] - (camera.top + camera.bottom) / 2) < 0.3 * camera.height)
    biggest = max(b[4] for b in stars)
    stars.sort(key=lambda b: (b[4] < biggest / 2, not inner(b), -b[4]))
    cx, cy = stars[(n - 1) % len(stars)][:2]
    # The lit pixel nearest the blob's centre.
    lit = [(x, y) for x, y, p in camera.pixels()
           if check.is_star(p) and abs(x - cx) <= 8 and abs(y - cy) <= 8]
    x, y = min(lit, key=lambda q: (q[0] - cx) ** 2 + (q[1] - cy) ** 2)
    print(x, y)
    return 0


def held(screen, layout):
    left, top, width, height = layout["HoldedView"].place()
    pixels = [screen.at(left + x, top + y)
              for y in range(3, height - 3) for x in range(3, width - 3)]
    # A template is a small image amid the view's gradient; before any capture the view is
    # all button face.
    gradient = sum(1 for p in pixels if not check.is_grey(p))
    lit = sum(1 for p in pixels if check.is_star(p))
    return 0 if gradient > len(pixels) // 2 and lit > 0 else 1


def main():
    screen = check.Screen(sys.argv[2])
    layout = check.layoutfile.read(sys.argv[3])
    if sys.argv[1] == "pick":
        return pick(screen, layout, int(sys.argv[4]))
    if sys.argv[1] == "held":
        return held(screen, layout)
    raise SystemExit("unknown command %r" % sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
