#!/usr/bin/env python3
"""Points at stars in the camera view of the running program and clicks them, as a user would.

Sets the star speed and the flicker to 0 from the keyboard, starts a run with Enter, then, over
and over: takes a screenshot, picks a screen pixel of the camera view that shows a star's grey
(every star in turn, its right and bottom rims first, where a pointer a device pixel off names the
black beyond, a grey other than the last one's), moves the pointer there and clicks.  The capture
holds the star when the object view then shows that grey: the template is drawn there at every
frame while a star is held, and a failed capture would leave the last star's grey, or none, in its
place.  Standard library, xdotool and ImageMagick's import.

In fit mode the camera view shows the whole image reduced.  In manual mode the camera group's
«Ручной» is pressed from the keyboard, Tab brings the focus to the camera view and the wheel zooms
it to 100 %; a click there zooms in after its capture, and the wheel takes it back.

Every judgement is made on a settled screen: two screenshots a frame or more apart that agree,
and after a move the hold marker drawn about the pointer, so that a loaded machine that has not
painted the last frame yet cannot make the picked pixel or the object view an old one.

With "rims" the samples are the right and bottom rim pixels alone, every one of them that the
screenshot shows of the stars that count (up to RIM_SAMPLES), and with "continue" the run and the
mode set up by an earlier call are taken as they are: the window has only been moved since.

Usage: pointing.py <window id> <scale> <artifact directory> <fit|manual> [rims] [continue]
"""
import importlib.util
import math
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("screenshot", os.path.join(here, "check-screenshot.py"))
screenshot = importlib.util.module_from_spec(spec)
spec.loader.exec_module(screenshot)

# The views' places in the window's client area at a scale factor of 1.
SKY_VIEW = screenshot.SKY_VIEW
CAMERA_VIEW = screenshot.CAMERA_VIEW
OBJECT_VIEW = (700, 444, 140, 133)
SAMPLES = 36
# ctest clicks a few a place; ORVILEN_RIM_SAMPLES=120 or more by hand for the whole count.
RIM_SAMPLES = int(os.environ.get("ORVILEN_RIM_SAMPLES", "120"))
BLUE = (0, 0, 255)  # the hold marker
SETTLE_SECONDS = 20
MANUAL_STARS = 600


def reach_of(scale):
    """How near, in screen pixels, another disk of a star's grey may come before the capture's
    box could take in both: the box grows while any edge holds the grey, so a disk that reaches
    within one image pixel of a star's box joins it; two, to spare, at 100 % or less."""
    return int(math.ceil(2 * scale))


def objects(pixels, reach):
    """[(pixels, lone)]: the 8-connected objects among screen pixels of one grey, and for each
    whether no other of them comes within `reach` of its bounding box."""
    left = set(pixels)
    found = []
    while left:
        seed = left.pop()
        todo, part = [seed], {seed}
        while todo:
            x, y = todo.pop()
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (x + dx, y + dy)
                    if q in left:
                        left.remove(q)
                        part.add(q)
                        todo.append(q)
        found.append(part)
    boxes = [(min(x for x, _ in part) - reach, min(y for _, y in part) - reach,
              max(x for x, _ in part) + reach, max(y for _, y in part) + reach) for part in found]
    return [(part, not any(j != i and any(box[0] <= x <= box[2] and box[1] <= y <= box[3]
                                          for x, y in other)
                           for j, other in enumerate(found)))
            for i, (part, box) in enumerate(zip(found, boxes))]


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def settled(artifacts, origin, scale, pointer=None):
    """A screenshot of views that no longer change, and with the marker about the pointer if
    given; None if that does not come within SETTLE_SECONDS."""
    deadline = time.monotonic() + SETTLE_SECONDS
    last = Shot(artifacts, origin, scale)
    while time.monotonic() < deadline:
        time.sleep(0.3)
        shot = Shot(artifacts, origin, scale)
        if shot.same_views(last) and (pointer is None or shot.marker_at(*pointer)):
            return shot
        last = shot
    return None


class Shot:
    def __init__(self, artifacts, origin, scale, name="pointing.ppm"):
        path = os.path.join(artifacts, name)
        subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:" + path], check=True)
        self.screen = screenshot.Screen(path)
        self.origin = origin
        self.scale = scale

    def rect(self, place, inset):
        left, top, width, height = (int(round(v * self.scale)) for v in place)
        x0, y0 = self.origin[0] + left, self.origin[1] + top
        border = int(round(inset * self.scale))
        return x0 + border, y0 + border, x0 + width - border, y0 + height - border

    def camera_greys(self):
        """{grey: [(x, y, rim)]} for the camera view's star pixels, on screen, of the stars clear
        of the image's edge and of other stars: one cut by the field's edge, or partly covered by
        a neighbour, is captured, but the next frame's guiding re-captures it at its box's centre,
        which may lie off it (on the neighbour, or past the edge), so the object view is no
        witness for it.  The same holds for two disks of one grey a pixel or two apart: the
        capture's box takes in both, and its centre lies on the black between them."""
        x0, y0, x1, y1 = self.rect(CAMERA_VIEW, 2)
        at = self.screen.at
        image = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
                 if at(x, y)[0] == at(x, y)[1] == at(x, y)[2]]
        margin = int(round(3 * self.scale))
        left = min(x for x, _ in image) + margin
        right = max(x for x, _ in image) - margin
        top = min(y for _, y in image) + margin
        bottom = max(y for _, y in image) - margin
        found = {}
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = at(x, y)
                if p[0] == p[1] == p[2] and p[0] > 0:
                    # 2: the last pixel of the star on the right or at the bottom; 1: another rim.
                    rim = 2 if at(x + 1, y) != p or at(x, y + 1) != p else \
                        1 if at(x - 1, y) != p or at(x, y - 1) != p else 0
                    found.setdefault(p[0], []).append((x, y, rim))
        def touches_another(grey, pixels):
            for x, y, rim in pixels:
                if not rim:
                    continue
                for dx in (-1, 0, 1):
                    for dy in (-1, 0, 1):
                        q = at(x + dx, y + dy)
                        if q[0] == q[1] == q[2] and q[0] not in (0, grey):
                            return True
            return False

        reach = reach_of(self.scale)
        return {g: pixels for g, pixels in found.items()
                if all(left <= x <= right and top <= y <= bottom for x, y, _ in pixels)
                and not touches_another(g, pixels)
                and all(lone for _, lone in objects([p[:2] for p in pixels], reach))}

    def region(self, place):
        x0, y0, x1, y1 = self.rect(place, 0)
        return [self.screen.pixels[(y * self.screen.width + x0) * 3:(y * self.screen.width + x1) * 3]
                for y in range(y0, y1)]

    def same_views(self, other):
        return all(self.region(v) == other.region(v) for v in (CAMERA_VIEW, OBJECT_VIEW))

    def marker_at(self, x, y):
        """Whether the hold marker's cross is drawn about screen pixel x, y: a blue arm on its
        column and one on its row (one of each pair may be cut by the image's edge)."""
        reach = int(round(20 * self.scale))
        at = self.screen.at
        column = any(at(x + d, y + e) == BLUE for d in (-1, 0, 1)
                     for e in range(-reach, reach + 1) if abs(e) > 1)
        row = any(at(x + e, y + d) == BLUE for d in (-1, 0, 1)
                  for e in range(-reach, reach + 1) if abs(e) > 1)
        return column and row

    def object_greys(self):
        """The greys the object view shows: the held star's template."""
        x0, y0, x1, y1 = self.rect(OBJECT_VIEW, 2)
        greys = set()
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.screen.at(x, y)
                if p[0] == p[1] == p[2] and p[0] > 0:
                    greys.add(p[0])
        return greys


def main():
    window, scale, artifacts, mode = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
    rims_only = "rims" in sys.argv[5:]
    setup = "continue" not in sys.argv[5:]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], check=True,
                              capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    origin = (int(values["X"]), int(values["Y"]))

    print("window at %d,%d (device pixels), scale %g, %s mode" % (origin[0], origin[1], scale, mode))
    if not setup:
        return sample(window, scale, artifacts, mode, origin, rims_only, None)

    # From the rate box, which has the focus at start: in manual mode more stars, so that the
    # part of the image in view at 100 % holds several; star speed and flicker to 0, each
    # committed by leaving its box, then Enter starts the run.
    xdotool("windowfocus", "--sync", window)
    for _ in range(3):
        xdotool("key", "Tab")
    if mode == "manual":
        xdotool("key", "ctrl+a")
        xdotool("type", str(MANUAL_STARS))
    for _ in range(3):
        xdotool("key", "Tab")
    for _ in range(2):
        xdotool("key", "ctrl+a")
        xdotool("type", "0")
        xdotool("key", "Tab")
    xdotool("key", "shift+Tab")
    xdotool("key", "Return")
    time.sleep(1.0)

    if mode != "manual":
        return sample(window, scale, artifacts, mode, origin, rims_only, None)
    return sample(window, scale, artifacts, mode, origin, rims_only, zoom_to_100)


def zoom_to_100(second, scale):
    # From the flicker box, where the focus is: on through the views to the camera group's
    # «Ручной», then back to the camera view, which the wheel then zooms about the pointer:
    # from the fitted 28 % through 33, 50, 67 and 75 to 100 %.
    for _ in range(15):
        xdotool("key", "Tab")
    xdotool("key", "space")
    for _ in range(2):
        xdotool("key", "shift+Tab")
    x0, y0, x1, y1 = second.rect(CAMERA_VIEW, 2)
    xdotool("mousemove", "--sync", (x0 + x1) // 2, (y0 + y1) // 2)
    for _ in range(5):
        xdotool("click", "4")
        time.sleep(0.2)


def sample(window, scale, artifacts, mode, origin, rims_only, prepare):
    # The run's first frames may be slow to come on a loaded machine: the stars count once two
    # settled screenshots a second apart agree on them, which moving or flickering stars never do.
    deadline = time.monotonic() + 2 * SETTLE_SECONDS
    stars, second = {}, None
    while time.monotonic() < deadline:
        first = settled(artifacts, origin, scale)
        time.sleep(1.0)
        second = settled(artifacts, origin, scale)
        if first and second:
            stars = first.camera_greys()
            if stars and stars == second.camera_greys():
                break
            stars = {}
    if not stars:
        print("FAIL the camera view shows no star standing still: none, or speed and flicker "
              "are not 0")
        return 1

    if mode == "manual":
        if prepare:
            prepare(second, scale)
        second = settled(artifacts, origin, scale)
        stars = second.camera_greys() if second else {}
        if not stars:
            print("FAIL the camera view at 100 % shows no star")
            return 1

    # The samples: every star's grey in turn, its right and bottom rims first, then the other
    # rims, then inner ones.
    queues = {g: sorted(pixels, key=lambda p: (-p[2], (p[0] * 7 + p[1] * 13) % 17))
              for g, pixels in stars.items()}
    samples = SAMPLES
    if rims_only:
        queues = {g: [p for p in q if p[2] == 2] for g, q in queues.items()}
        samples = min(RIM_SAMPLES, sum(map(len, queues.values())))
        print("%d right and bottom rim pixels on screen, %d to click" %
              (sum(map(len, queues.values())), samples))
    print("camera shows %d star greys, %d pixels" % (len(stars), sum(map(len, stars.values()))))
    failures = []
    tried = 0
    last = None
    shot = second
    taken = {g: 0 for g in queues}
    while tried < samples and any(queues.values()):
        shown = shot.camera_greys()
        choice = None
        for grey in sorted(queues, key=lambda g: (taken[g], -len(queues[g]))):
            if grey == last or not queues[grey]:
                continue
            # The pixel must show its grey now: the hold marker moves with the pointer.
            while queues[grey]:
                x, y, rim = queues[grey].pop(0)
                if any(p[:2] == (x, y) for p in shown.get(grey, [])):
                    choice = (grey, x, y, rim)
                    break
            if choice:
                break
        if not choice:
            break
        grey, x, y, rim = choice
        picked = shot
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", "1")
        if mode == "manual":
            # The click zoomed in after the capture; the wheel goes back to 100 %, about the
            # pointer, so the marker need not stay under it.
            time.sleep(0.2)
            xdotool("click", "5")
            shot = settled(artifacts, origin, scale)
        else:
            # The next pick is made on this screenshot too: the marker must have left the last
            # star.
            shot = settled(artifacts, origin, scale, (x, y))
        if shot is None:
            print("FAIL grey %3d at screen %d,%d: the views do not settle with the hold marker "
                  "about the pointer" % (grey, x, y))
            return 1
        held = shot.object_greys()
        tried += 1
        ok = grey in held
        print("%s grey %3d at screen %d,%d (%s): object view shows %s" %
              ("ok  " if ok else "FAIL", grey, x, y, ("inner", "rim", "right/bottom rim")[rim],
               sorted(held)))
        if not ok:
            failures.append((grey, x, y))
            # The screen the pixel was picked on, and the one after the click, to look at.
            picked.screen.save_png(os.path.join(artifacts, "failure-%d-picked.png" % len(failures)))
            shot.screen.save_png(os.path.join(artifacts, "failure-%d-after.png" % len(failures)))
        last = grey
        taken[grey] += 1
    if tried < min(samples, 2 * len(stars)):
        print("FAIL only %d samples could be taken" % tried)
        return 1
    print("%d of %d clicks on %sstar pixels captured the star (%s mode, scale %g, window at "
          "%d,%d)" % (tried - len(failures), tried, "right and bottom rim " if rims_only else "",
                      mode, scale, origin[0], origin[1]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
