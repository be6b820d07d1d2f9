# Sourced by the end-to-end scripts.  need_tools skips the test (ctest's skip code, 77) unless
# every tool it names is installed.  in_display runs the calling script again on a virtual X
# display of its own, of the given screen size; start_program then starts the program there,
# ends it when the script ends, and sets $pid and $window once its window is visible.  With a
# second argument the program writes its layout file there (see src/ui/form/layoutreport.h), and
# start_program waits for it.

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
