"""Reads the layout file that the running program writes when ORVILEN_LAYOUT_FILE names a path.

The file is the program's own account of where its parts are on the screen and what its boxes
hold (src/ui/form/layoutreport.h has the format); the scripts that drive or photograph the program
point at what it says instead of carrying copies of the layout.  Standard library only.
"""
import json
import time


class Rect:
    """A rectangle in the screen's pixels, the right and bottom edges excluded."""

    def __init__(self, place):
        self.x, self.y = place["x"], place["y"]
        self.width, self.height = place["width"], place["height"]
        self.visible = place.get("visible", True)

    @property
    def right(self):
        return self.x + self.width

    @property
    def bottom(self):
        return self.y + self.height

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def at(self, fx, fy):
        """The point at the fractions fx, fy of the width and height."""
        return self.x + int(self.width * fx), self.y + int(self.height * fy)

    def place(self):
        """(left, top, width, height), as the screenshot checks take a place."""
        return self.x, self.y, self.width, self.height

    def __repr__(self):
        return "Rect(%d, %d, %d x %d%s)" % (self.x, self.y, self.width, self.height,
                                            "" if self.visible else ", hidden")


class Layout:
    def __init__(self, data):
        self.data = data
        self.scale = data["scale"]
        self.title = data["title"]
        self.window = Rect(data["window"])
        self.state = data.get("state", {})
        self.controls = data["controls"]

    def __getitem__(self, name):
        return Rect(self.data["widgets"][name])

    def shown(self, name):
        """The part of the widget that can be seen and clicked, None when there is none."""
        place = self.data["widgets"][name]
        return Rect(place["shown"]) if place["visible"] and place.get("shown") else None

    def widget(self, name):
        return self.data["widgets"][name]

    def grip(self, splitter):
        return Rect(self.data["widgets"][splitter]["grip"])

    def closed(self, splitter):
        return self.data["widgets"][splitter]["closed"]

    def value(self, box):
        """The box's committed number, None when it is empty."""
        return self.controls[box]["value"]

    def text(self, box):
        return self.controls[box]["text"]

    def default_text(self, box):
        value = self.controls[box]["default"]
        return "" if value is None else str(value)


def read(path, timeout=30.0):
    """The layout as the file holds it now, once the program has written it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, encoding="utf-8") as f:
                return Layout(json.load(f))
        except (OSError, ValueError):
            pass  # not written yet; the program replaces it whole, so it is never half written
        if time.monotonic() > deadline:
            raise RuntimeError("no layout file at %s after %.0f s" % (path, timeout))
        time.sleep(0.02)


def wait_for(path, done, timeout=5.0):
    """The first layout for which done(layout) holds, or the last one read when none did in time."""
    deadline = time.monotonic() + timeout
    layout = read(path, timeout)
    while not done(layout) and time.monotonic() < deadline:
        time.sleep(0.03)
        layout = read(path, timeout)
    return layout
