#!/usr/bin/env python3
"""Checks a screenshot of a running Orvilen window and saves it as PNG.

The sky view must show grey disks on black at the sky's 1000 x 800 proportions, and the camera
view the part of the sky at its field (the top-left 640 x 480 at the default camera position),
with the blue hold marker at its top-left corner.  Standard library only.

The views' places come from the layout file the program writes (ORVILEN_LAYOUT_FILE).

Usage: check-screenshot.py <screen.ppm> <layout file> <out.png>
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layoutfile  # noqa: E402

# The views' designed places in the window's client area at 96 dpi, for the scripts that do not
# read the layout file yet; the checks here take them from the file.
SKY_VIEW = (4, 30, 643, 380)
CAMERA_VIEW = (659, 30, 181, 183)
SKY_SIZE = (1000, 800)
CAMERA_SIZE = (640, 480)


class Screen:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        tokens, pos = [], 0
        while len(tokens) < 4:
            if pos >= len(data):
                raise SystemExit("a truncated PPM: %s" % path)
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            tokens.append(data[pos:end])
            pos = end
        if tokens[0] != b"P6" or int(tokens[3]) != 255:
            raise SystemExit("not an 8-bit PPM: %r" % tokens)
        self.width, self.height = int(tokens[1]), int(tokens[2])
        self.pixels = data[pos + 1:pos + 1 + self.width * self.height * 3]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def save_png(self, path):
        rows = b"".join(b"\0" + self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
            f.write(chunk(b"IEND", b""))


def is_grey(p):
    return p[0] == p[1] == p[2]


def is_star(p):
    return is_grey(p) and p[0] > 0


class View:
    """The part of a view that shows its image: where its pixels are grey or black."""

    def __init__(self, screen, origin, place):
        left, top, width, height = place
        self.screen = screen
        # Keep clear of the view's border.
        x0, y0 = origin[0] + left + 3, origin[1] + top + 3
        x1, y1 = origin[0] + left + width - 3, origin[1] + top + height - 3
        xs = [x for y in range(y0, y1) for x in range(x0, x1) if is_grey(screen.at(x, y))]
        ys = [y for y in range(y0, y1) for x in range(x0, x1) if is_grey(screen.at(x, y))]
        if not xs:
            raise SystemExit("view at %r shows no image" % (place,))
        self.left, self.right = min(xs), max(xs) + 1
        self.top, self.bottom = min(ys), max(ys) + 1
        self.view = (x0, y0, x1, y1)

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    def pixels(self):
        for y in range(self.top, self.bottom):
            for x in range(self.left, self.right):
                yield x, y, self.screen.at(x, y)

    def blobs(self):
        """Connected groups of lit grey pixels: (centre x, centre y, width, height, count)."""
        seen, found = set(), []
        for x, y, p in self.pixels():
            if (x, y) in seen or not is_star(p):
                continue
            stack, members = [(x, y)], []
            seen.add((x, y))
            while stack:
                cx, cy = stack.pop()
                members.append((cx, cy))
                for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                    if (self.left <= nx < self.right and self.top <= ny < self.bottom and
                            (nx, ny) not in seen and is_star(self.screen.at(nx, ny))):
                        seen.add((nx, ny))
                        stack.append((nx, ny))
            mx = [m[0] for m in members]
            my = [m[1] for m in members]
            found.append((sum(mx) / len(mx), sum(my) / len(my), max(mx) - min(mx) + 1,
                          max(my) - min(my) + 1, len(members)))
        return found

    def lit_near(self, x, y, radius):
        for yy in range(int(y) - radius, int(y) + radius + 1):
            for xx in range(int(x) - radius, int(x) + radius + 1):
                if self.left <= xx < self.right and self.top <= yy < self.bottom:
                    if is_star(self.screen.at(xx, yy)):
                        return True
        return False


def main():
    screen = Screen(sys.argv[1])
    layout = layoutfile.read(sys.argv[2])
    screen.save_png(sys.argv[3])
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    sky = View(screen, (0, 0), layout["ImageEnView1"].place())
    camera = View(screen, (0, 0), layout["camera"].place())
    for name, view, size in (("sky", sky, SKY_SIZE), ("camera", camera, CAMERA_SIZE)):
        ratio = view.width / view.height
        expected = size[0] / size[1]
        # The measured area may lose a pixel at an edge: the image's first row and column show
        # the clear colour, and the border is left out.
        check(abs(ratio / expected - 1) < 0.05,
              "%s image shown at %dx%d, proportions %.3f (image %.3f)" %
              (name, view.width, view.height, ratio, expected))
        pixels = [p for _, _, p in view.pixels()]
        black = sum(1 for p in pixels if p == (0, 0, 0)) / len(pixels)
        check(0.75 < black < 0.995, "%s image is mostly black: %.1f %%" % (name, 100 * black))

    disks = [b for b in sky.blobs() if b[2] <= 20 and b[3] <= 20]
    round_disks = [b for b in disks if b[2] >= 3 and b[3] >= 3 and b[4] >= 0.5 * b[2] * b[3]]
    check(len(disks) >= 15, "sky shows %d separate grey spots" % len(disks))
    check(len(round_disks) >= 3, "sky shows %d grey disks of 3 pixels or more" % len(round_disks))

    # The hold marker's arms at the camera image's top-left corner are blue.
    blue = sum(1 for y in range(camera.top, camera.top + 20)
               for x in range(camera.left, camera.left + 20)
               if screen.at(x, y)[2] > 150 and max(screen.at(x, y)[:2]) < 80)
    check(blue >= 5, "camera shows the blue hold marker at its top-left (%d pixels)" % blue)

    # Every star of the camera view stands in the sky view where the camera's field puts it.
    stars = [b for b in camera.blobs() if b[2] <= 15 and b[3] <= 15]
    matched = 0
    for cx, cy, _, _, _ in stars:
        column = (cx - camera.left + 0.5) * CAMERA_SIZE[0] / camera.width
        row = (cy - camera.top + 0.5) * CAMERA_SIZE[1] / camera.height
        sx = sky.left + column * sky.width / SKY_SIZE[0]
        sy = sky.top + row * sky.height / SKY_SIZE[1]
        if sky.lit_near(sx, sy, 4):
            matched += 1
    check(len(stars) >= 3, "camera shows %d stars" % len(stars))
    check(stars and matched >= 0.8 * len(stars),
          "%d of %d camera stars are in the sky at the camera's field" % (matched, len(stars)))

    if failures:
        print("%d check(s) failed; screenshot: %s" % (len(failures), sys.argv[3]))
        return 1
    print("screenshot: %s" % sys.argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
