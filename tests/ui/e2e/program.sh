# Sourced by the end-to-end scripts.  in_display runs the calling script again on a virtual X
# display of its own, of the given screen size; start_program then starts the program there,
# ends it when the script ends, and sets $pid and $window once its window is visible.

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
  "$1" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  window=$(timeout 30 xdotool search --sync --onlyvisible --class orvilen | head -n 1)
  [[ -n "$window" ]] || { echo "the program's window did not appear" >&2; exit 1; }
  # No window manager runs here: give the window the keyboard ourselves.
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
