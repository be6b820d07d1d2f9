#!/usr/bin/env python3
"""Holds what the mouse does in the sky view and the camera view of the running program, with
real X11 input (xdotool) and the pictures judged on screenshots.

A view's zoom is read off the screen: the image is black with grey stars, the free area around
it a gradient that is never grey, so the grey pixels' bounding box is the image as shown.  The
views start fitted; a step out from there leaves the image smaller than the view, so each zoom
step is seen as the box growing or shrinking.  For each view:

  «Все»:    a left click and a right click leave the zoom; the left click in the camera view
            captures; no menu opens; with the frames stopped the wheel zooms the view that a
            click focused, and the next Start fits again.
  «Ручной»: a right click zooms out and opens no menu (a real right click also sends the
            context-menu request, which a parent's menu would take); a left click zooms in, and
            in the camera view captures; the wheel zooms out and in.

Then a right click on the caption strip «GroupBox3» opens the window's session menu, which shows
that a menu would have been seen.  Standard library, xdotool and ImageMagick's import.

Usage: mouse.py <window id> <layout file> <artifact directory>
"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import layoutfile  # noqa: E402
import importlib.util  # noqa: E402

spec = importlib.util.spec_from_file_location("screenshot", os.path.join(here, "check-screenshot.py"))
screenshot = importlib.util.module_from_spec(spec)
spec.loader.exec_module(screenshot)
spec = importlib.util.spec_from_file_location("pointing", os.path.join(here, "pointing.py"))
pointing = importlib.util.module_from_spec(spec)
spec.loader.exec_module(pointing)

TIMEOUT = 15  # seconds for the screen to show what a step does, on a loaded machine

failures = []


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def check(ok, what):
    print("%s %s" % ("ok  " if ok else "FAIL", what))
    if not ok:
        failures.append(what)
    return ok


class Views:
    def __init__(self, window, layout_path, artifacts):
        self.window = window
        self.layout_path = layout_path
        self.artifacts = artifacts
        self.shots = 0

    def layout(self):
        return layoutfile.read(self.layout_path)

    def image_box(self, view):
        """(width, height) of the image shown in the view, in screen pixels; (0, 0) for none."""
        layout = self.layout()
        place = layout.shown(view)
        inset = int(round(2 * layout.scale))
        x0, y0 = place.x + inset, place.y + inset
        w, h = place.width - 2 * inset, place.height - 2 * inset
        path = os.path.join(self.artifacts, "mouse.ppm")
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x0, y0),
                        "-depth", "8", "ppm:" + path], check=True)
        screen = screenshot.Screen(path)
        self.last = screen
        px = screen.pixels
        xs, ys = [], []
        for y in range(screen.height):
            row = px[y * screen.width * 3:(y + 1) * screen.width * 3]
            grey = [x for x in range(screen.width)
                    if row[3 * x] == row[3 * x + 1] == row[3 * x + 2]]
            if grey:
                ys.append(y)
                xs.append(grey[0])
                xs.append(grey[-1])
        if not ys:
            return (0, 0)
        return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def star_pixel(self, view):
        """A screen pixel inside a star of the view, of its grey a pixel or two each way,
        nearest the view's middle; None when the view shows none.  The same pixel in two screenshots a little
        apart: a new run's first frame may not be on the screen yet when the window says it runs,
        and the fitted image's box is the same size whatever stars it shows."""
        deadline = time.monotonic() + TIMEOUT
        found = self.star_in_screenshot(view)
        while time.monotonic() < deadline:
            time.sleep(0.3)
            star = self.star_in_screenshot(view)
            if star is not None and star == found:
                return star
            found = star
        return found

    def star_in_screenshot(self, view):
        self.settled_box(view)
        layout = self.layout()
        place = layout.shown(view)
        inset = int(round(2 * layout.scale))
        screen = self.last
        at = screen.at
        # Only a star that a capture holds: two disks of one grey close together make one box,
        # whose centre, where the next frame's guiding looks, lies on the black between them.
        lone = set()
        greys = {}
        for y in range(screen.height):
            for x in range(screen.width):
                p = at(x, y)
                if p[0] == p[1] == p[2] and p[0] > 0:
                    greys.setdefault(p[0], []).append((x, y))
        for pixels in greys.values():
            for part, alone in pointing.objects(pixels, pointing.reach_of(layout.scale)):
                if alone:
                    lone |= part
        # Two pixels deep on every side where a star is that large, one where none is: the rims
        # are the pointing tests'.
        best = {1: None, 2: None}
        for y in range(1, screen.height - 1):
            for x in range(1, screen.width - 1):
                p = at(x, y)
                if (x, y) not in lone or \
                        not at(x - 1, y) == at(x + 1, y) == at(x, y - 1) == at(x, y + 1) == p:
                    continue
                deep = 2 <= x < screen.width - 2 and 2 <= y < screen.height - 2 and \
                    at(x - 2, y) == at(x + 2, y) == at(x, y - 2) == at(x, y + 2) == p
                d = (x - screen.width / 2) ** 2 + (y - screen.height / 2) ** 2
                for depth in (1, 2) if deep else (1,):
                    if best[depth] is None or d < best[depth][0]:
                        best[depth] = (d, x, y)
        best = best[2] or best[1]
        return None if best is None else (place.x + inset + best[1], place.y + inset + best[2])

    def settled_box(self, view):
        """The image's box once two screenshots a little apart agree."""
        deadline = time.monotonic() + TIMEOUT
        last = self.image_box(view)
        while time.monotonic() < deadline:
            time.sleep(0.25)
            box = self.image_box(view)
            if box == last:
                return box
            last = box
        return last

    def wait_box(self, view, done):
        """The first settled box for which done(box) holds, else the last one."""
        deadline = time.monotonic() + TIMEOUT
        box = self.settled_box(view)
        while not done(box) and time.monotonic() < deadline:
            time.sleep(0.2)
            box = self.settled_box(view)
        return box

    def save(self, name):
        self.shots += 1
        self.last.save_png(os.path.join(self.artifacts, "mouse-%d-%s.png" % (self.shots, name)))


def menus_open(pid):
    """The program's visible windows besides the main one: a menu that opened."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True).stdout.split()
    return len(found) - 1


def click_widget(layout, name, button=1):
    x, y = layout.shown(name).centre()
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", button)


def holding(views):
    return views.layout().state.get("holding")


def wait_state(views, done):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if done(views.layout().state):
            return True
        time.sleep(0.1)
    return False


def release_hold(views):
    """Stop and Start again: a new run holds no star."""
    layout = views.layout()
    click_widget(layout, "cxButton2")
    wait_state(views, lambda s: not s.get("running"))
    click_widget(layout, "cxButton1")
    wait_state(views, lambda s: s.get("running") and s.get("holding") is False)


def no_menu(pid, what):
    menus = menus_open(pid)
    check(menus == 0, "%s opens no menu" % what)
    if menus:
        xdotool("key", "Escape")
        time.sleep(0.3)


def smaller(a, b):
    """Whether box a is smaller than b by a zoom step (none is less than a tenth) on both axes."""
    return a[0] < 0.95 * b[0] and a[1] < 0.95 * b[1]


def same(a, b):
    """Whether two boxes show one zoom: the camera's guiding may move its field by a pixel or two
    onto the sky's edge, off which the image is not grey."""
    return abs(a[0] - b[0]) <= 3 and abs(a[1] - b[1]) <= 3


def exercise(views, pid, view, fit_button, manual_button, captures):
    layout = views.layout()
    centre = layout.shown(view).centre()

    def at_centre():
        xdotool("mousemove", "--sync", *centre)

    click_widget(layout, fit_button)
    fitted = views.settled_box(view)
    check(fitted[0] > 0, "%s shows its image fitted: %s" % (view, fitted))

    def on_star():
        star = views.star_pixel(view) if captures else None
        if captures and not check(star is not None, "%s shows a star to click" % view):
            views.save("no-star-%s" % view)
        xdotool("mousemove", "--sync", *(star or centre))

    # «Все»: the clicks leave the zoom; the left one captures in the camera view.
    if captures:
        release_hold(views)
    on_star()
    xdotool("click", 1)
    if captures:
        check(wait_state(views, lambda s: s.get("holding") is True),
              "a left click on the camera view in «Все» captures")
    time.sleep(0.6)
    box = views.settled_box(view)
    check(same(box, fitted), "%s «Все»: a left click leaves the fit (%s, fitted %s)" %
          (view, box, fitted))
    at_centre()
    xdotool("click", 3)
    time.sleep(0.6)
    no_menu(pid, "%s «Все»: a right click" % view)
    box = views.settled_box(view)
    check(same(box, fitted), "%s «Все»: a right click leaves the fit (%s)" % (view, box))

    # The wheel zooms the focused view in «Все» too, until the next update fits again: with the
    # frames stopped, that is the next Start.
    click_widget(views.layout(), "cxButton2")
    wait_state(views, lambda s: not s.get("running"))
    at_centre()
    xdotool("click", 1)  # the focus; stopped, the camera's click captures again, as designed
    time.sleep(0.3)
    xdotool("click", 5)
    box = views.wait_box(view, lambda b: smaller(b, fitted))
    check(smaller(box, fitted), "%s «Все»: the wheel zooms out (%s, fitted %s)" %
          (view, box, fitted))
    click_widget(views.layout(), "cxButton1")
    wait_state(views, lambda s: s.get("running"))
    box = views.wait_box(view, lambda b: same(b, fitted))
    check(same(box, fitted), "%s «Все»: the next Start fits again (%s)" % (view, box))

    # «Ручной»: the zoom stays as fitted, the right click zooms out, the left in.
    click_widget(views.layout(), manual_button)
    time.sleep(0.5)
    before = views.settled_box(view)
    at_centre()
    xdotool("click", 3)
    time.sleep(0.6)
    no_menu(pid, "%s «Ручной»: a right click" % view)
    out = views.wait_box(view, lambda b: smaller(b, before))
    if not check(smaller(out, before), "%s «Ручной»: a right click zooms out (%s, before %s)" %
                 (view, out, before)):
        views.save("right-click-%s" % view)
    if captures:
        release_hold(views)
    on_star()
    xdotool("click", 1)
    if captures:
        check(wait_state(views, lambda s: s.get("holding") is True),
              "a left click on the camera view in «Ручной» captures")
    zoomed = views.wait_box(view, lambda b: smaller(out, b))
    check(smaller(out, zoomed), "%s «Ручной»: a left click zooms in (%s, before %s)" %
          (view, zoomed, out))
    at_centre()
    xdotool("click", 5)
    wheeled_out = views.wait_box(view, lambda b: smaller(b, zoomed))
    check(smaller(wheeled_out, zoomed), "%s «Ручной»: the wheel zooms out (%s)" %
          (view, wheeled_out))
    xdotool("click", 4)
    wheeled_in = views.wait_box(view, lambda b: smaller(wheeled_out, b))
    check(smaller(wheeled_out, wheeled_in), "%s «Ручной»: the wheel zooms in (%s)" %
          (view, wheeled_in))
    click_widget(views.layout(), fit_button)


def main():
    window, layout_path, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    pid = int(subprocess.run(["xdotool", "getwindowpid", window], check=True,
                             capture_output=True, text=True).stdout)
    views = Views(window, layout_path, artifacts)
    layout = views.layout()
    print("window at %d,%d, %d x %d, scale %g" % (layout.window.x, layout.window.y,
                                                layout.window.width, layout.window.height,
                                                layout.scale))
    # From the rate box, which has the focus at start: star speed and flicker to 0, each
    # committed by leaving its box, so that guiding keeps the camera where it is; then Enter.
    xdotool("windowfocus", "--sync", window)
    for _ in range(6):
        xdotool("key", "Tab")
    for _ in range(2):
        xdotool("key", "ctrl+a")
        xdotool("type", "0")
        xdotool("key", "Tab")
    xdotool("key", "shift+Tab")
    xdotool("key", "Return")
    if not wait_state(views, lambda s: s.get("running")):
        print("FAIL Enter started no run")
        return 1
    time.sleep(1.0)

    exercise(views, pid, "ImageEnView1", "cxButton3", "cxButton4", captures=False)
    exercise(views, pid, "camera", "cxButton6", "cxButton5", captures=True)

    # The caption strip «GroupBox3» is the window's free area: its right click opens the session
    # menu, as this check would have seen over a view.
    strip = views.layout()["GroupBox3"]
    scale = views.layout().scale
    xdotool("mousemove", "--sync", strip.x + int(12 * scale), strip.y + int(6 * scale))
    xdotool("click", 3)
    time.sleep(0.6)
    menus = menus_open(pid)
    check(menus == 1, "a right click on the caption strip «GroupBox3» opens the session menu")
    if menus:
        xdotool("key", "Escape")

    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
