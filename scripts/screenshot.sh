#!/usr/bin/env bash
# Pictures of the real program for the README, made under a virtual X display: the main window
# while it guides a star it has captured from the camera view.  Re-running gives the same
# layout; only the stars differ.
#   scripts/screenshot.sh [BUILD_DIR]    default build; writes docs/screenshot.png and, after a
#                                        few more seconds of guiding, docs/guiding-graph.png
# A further picture is one more step in shoot_all: bring the window up, wait for it by its
# title with window_by_title, and write it with shoot_window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${1:-build}"
binary="$build/bin/orvilen"
docs="$root/docs"
here="$root/scripts"

if [[ -z "${ORVILEN_SCREENSHOT_INSIDE:-}" ]]; then
  [[ -x "$binary" ]] || { echo "screenshot: $binary is not built (make build)" >&2; exit 1; }
  for tool in xvfb-run xdotool import python3; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (make deps)" >&2; exit 1; }
  done
  export ORVILEN_SCREENSHOT_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

# The same look at every run: no scaling, the default style, UTF-8 titles for the search.
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME
work=$(mktemp -d)
# The graph remembers its length, scale and size: start from none, and leave the user's alone.
export XDG_CONFIG_HOME="$work/config"
pid=
cleanup() {
  [[ -n "$pid" ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

die() {
  echo "screenshot: $*" >&2
  exit 1
}

# The id of the visible top-level window whose title is exactly $1, once it is there.
window_by_title() {
  local id
  id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) || true
  [[ -n "$id" ]] || die "no window titled \"$1\" appeared"
  echo "$id"
}

# Writes window $1 as the PNG $2, without the chunks that would differ from run to run.
shoot_window() {
  mkdir -p "$(dirname "$2")"
  import -window "$1" -depth 8 -strip "png:$2"
  echo "screenshot: $2"
}

start_program() {
  # The program says where its parts are on the screen (src/ui/form/layoutreport.h).
  ORVILEN_LAYOUT_FILE="$work/layout.json" "$binary" &
  pid=$!
  main=$(window_by_title "Орвилен")
  # No window manager runs here: give the window the keyboard ourselves.
  xdotool windowfocus --sync "$main"
  sleep 0.5
}

alive() {
  kill -0 "$pid" 2>/dev/null || die "the program ended early"
}

# Whether the object view shows a held star's template on the screen as it is now.
holding() {
  import -window root -depth 8 "ppm:$work/screen.ppm"
  "${PYTHON:-python3}" "$here/screenshot-star.py" held "$work/screen.ppm" "$work/layout.json"
}

# Starts a run and captures a star by a click on it in the camera view.  The stars jitter
# between the look and the click, so a small one is missed now and then: then another look and
# another star, until one is held through a few frames of guiding.
run_and_capture() {
  xdotool key Return
  sleep 1
  alive
  local try x y
  for try in $(seq 1 20); do
    import -window root -depth 8 "ppm:$work/screen.ppm"
    read -r x y < <("${PYTHON:-python3}" "$here/screenshot-star.py" pick "$work/screen.ppm" \
      "$work/layout.json" "$try") || die "the camera view shows no star"
    # At once, for the same reason.  The move reaches the window before the click does.
    xdotool mousemove --sync "$x" "$y" click 1
    # Off the window, so that no tooltip stands in the picture.
    xdotool mousemove --sync 0 0
    sleep 0.3
    alive
    holding || continue
    # A few frames of guiding.
    sleep 1
    holding && return 0
  done
  die "no star was held after $try clicks"
}

# The guiding graph, opened with Ctrl+G, once it holds a few seconds of guiding.
shoot_graph() {
  sleep 3
  alive
  xdotool windowfocus --sync "$main"
  xdotool key ctrl+g
  local graph
  graph=$(window_by_title "График гидирования")
  sleep 1
  shoot_window "$graph" "$docs/guiding-graph.png"
}

shoot_all() {
  start_program
  run_and_capture
  shoot_window "$main" "$docs/screenshot.png"
  shoot_graph
}

shoot_all
