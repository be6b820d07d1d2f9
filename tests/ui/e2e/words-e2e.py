"""Drives the real program as words-e2e's shell script started it: see run-words-e2e.sh."""
import importlib.util
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layoutfile  # noqa: E402

spec = importlib.util.spec_from_file_location("shot", os.path.join(HERE, "check-screenshot.py"))
shot = importlib.util.module_from_spec(spec)
spec.loader.exec_module(shot)

TITLE = "Орвилен"
STANDING = "Орвилен — кадры стоят: поле «Камера, h» пусто"


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True).stdout.strip()


def screenshot(out, name):
    ppm = os.path.join(out, name + ".ppm")
    subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:" + ppm], check=True)
    screen = shot.Screen(ppm)
    screen.save_png(os.path.join(out, name + ".png"))
    os.remove(ppm)
    return screen


def window_named(name, besides=None, timeout=60.0):
    """The id of a visible window of that title other than `besides`, once it is there."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               capture_output=True, text=True).stdout.split()
        found = [w for w in found if w != besides]
        if found:
            return found[-1]
        time.sleep(0.1)
    raise SystemExit("no window «%s» appeared" % name)


def close(window, key):
    """A key to the window, given the keyboard first: no window manager runs here."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    xdotool("key", key)


def red_edge(screen, box):
    """How many pixels along the middle of the box's top edge are the failure's red."""
    red = 0
    for x in range(box.x + box.width // 4, box.x + 3 * box.width // 4):
        for y in range(box.y, box.y + 3):
            r, g, b = screen.at(x, y)
            if r > 180 and g < 70 and b < 70:
                red += 1
                break
    return red


def type_into(layout, name, text):
    box = layout[name]
    xdotool("mousemove", *box.at(0.3, 0.5))
    xdotool("click", 1)
    xdotool("key", "ctrl+a", "Delete")
    if text:
        xdotool("type", text)
    xdotool("key", "Tab")


def main():
    window, out = sys.argv[1], sys.argv[2]
    path = os.path.join(out, "layout.json")
    failures = []

    xdotool("key", "Return")  # Start
    layout = layoutfile.wait_for(path, lambda l: l.state.get("running"), 10)
    if not layout.state.get("running"):
        raise SystemExit("the run did not start")
    width = layout.data["widgets"]["camera_h"]
    half = layout.controls["camera_h"]["text"]

    # An emptied box: the designed message in its box, then the box marked and the title.
    type_into(layout, "camera_h", "")
    box = window_named(TITLE, besides=window)  # the error box has the application's title
    time.sleep(0.5)
    screenshot(out, "error-box")
    close(box, "Return")
    time.sleep(0.8)
    xdotool("windowfocus", "--sync", window)
    layout = layoutfile.wait_for(path, lambda l: l.title == STANDING, 5)
    screen = screenshot(out, "marked")
    if layout.title != STANDING:
        failures.append("the title is «%s», not «%s»" % (layout.title, STANDING))
    if red_edge(screen, layout["camera_h"]) < layout["camera_h"].width // 4:
        failures.append("camera_h is not framed red")

    # A number again: the mark and the title go.
    type_into(layout, "camera_h", half or "640")
    layout = layoutfile.wait_for(path, lambda l: l.title == TITLE, 5)
    time.sleep(0.5)
    screen = screenshot(out, "mended")
    if layout.title != TITLE:
        failures.append("the title stayed «%s»" % layout.title)
    if red_edge(screen, layout["camera_h"]) > 0:
        failures.append("camera_h is still framed red")

    # The file dialog of Ctrl+O and the About window, for their texts.
    xdotool("key", "ctrl+o")
    dialog = window_named("Открыть сеанс")
    time.sleep(1.0)
    screenshot(out, "file-dialog")
    close(dialog, "Escape")
    time.sleep(0.5)
    xdotool("windowfocus", "--sync", window)
    about_button = layout["Button1"]
    xdotool("mousemove", *about_button.centre())
    xdotool("click", 1)
    about = window_named("О программе")
    time.sleep(0.5)
    screenshot(out, "about")
    close(about, "Escape")
    del width

    for failure in failures:
        print("FAILED:", failure)
    print("screenshots in", out)
    sys.exit(1 if failures else 0)


main()
