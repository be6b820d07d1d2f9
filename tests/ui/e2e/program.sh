# Sourced by the end-to-end scripts.  need_tools skips the test (ctest's skip code, 77) unless
# every tool it names is installed.  in_display runs the calling script again on a virtual X
# display of its own, of the given screen size; start_program then starts the program there,
# ends it when the script ends, and sets $pid and $window once its window is visible.  With a
# second argument the program writes its layout file there (see src/ui/form/layoutreport.h), and
# start_program waits for it.  open_graph_on_a_star starts a run, captures a star and opens the
# guiding graph.

need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (make deps installs it)"
      exit 77
    fi
  done
}

in_display() {
  local screen=$1
  shift
  if [[ -z "${ORVILEN_E2E_INSIDE:-}" ]]; then
    export ORVILEN_E2E_INSIDE=1
    exec xvfb-run -a -s "-screen 0 ${screen}x24" "$@"
  fi
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
}

start_program() {
  if [[ -n "${2:-}" ]]; then
    rm -f "$2"
    ORVILEN_LAYOUT_FILE="$2" "$1" &
  else
    "$1" &
  fi
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  window=$(timeout 30 xdotool search --sync --onlyvisible --class orvilen | head -n 1)
  [[ -n "$window" ]] || { echo "the program's window did not appear" >&2; exit 1; }
  # No window manager runs here: give the window the keyboard ourselves.
  xdotool windowfocus --sync "$window"
  sleep 0.5
  if [[ -n "${2:-}" ]]; then
    for _ in $(seq 100); do [[ -s "$2" ]] && break; sleep 0.1; done
    [[ -s "$2" ]] || { echo "the program wrote no layout file" >&2; exit 1; }
  fi
}

# Starts a run, clicks a star of the camera view a few times (the jitter may lose one: catch it
# again, as a user would), and opens the guiding graph with Ctrl+G.  Sets $graph to its window and
# writes its geometry to <prefix>-window.txt; the screenshots go to <prefix>-star.ppm, and the
# star is found through the layout file <prefix>-layout.json.  Needs $python and $here.
open_graph_on_a_star() {
  local prefix=$1 at x y
  xdotool key Return
  sleep 1
  for _ in 1 2 3 4 5 6; do
    import -window root -depth 8 "ppm:$prefix-star.ppm"
    if at=$("$python" "$here/graph-screenshot.py" star "$prefix-star.ppm" "$prefix-layout.json"); then
      read -r x y <<<"$at"
      xdotool mousemove --sync "$x" "$y" click 1
    fi
    sleep 0.6
  done
  kill -0 "$pid" || { echo "the program ended early" >&2; exit 1; }
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+g
  graph=$(timeout 20 xdotool search --sync --onlyvisible --name "^График гидирования\$" | head -n 1)
  [[ -n "$graph" ]] || { echo "Ctrl+G opened no guiding graph" >&2; exit 1; }
  xdotool getwindowgeometry --shell "$graph" >"$prefix-window.txt"
}
