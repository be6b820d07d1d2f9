#!/usr/bin/env bash
# Starts the real program on a virtual X display and opens «Лаборатория» both ways a user can:
# Ctrl+L, and the window's own context menu (a right click on a free spot, then its last entry).
# Each time the lab's window must appear, laid out larger than a stub.
# Usage: run-lab-e2e.sh <program> <artifact directory> [scale] [key|menu]
set -euo pipefail
program=$1
artifacts=$2
scale=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"

# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool
in_display 1600x1200 "$0" "$@"
export QT_SCALE_FACTOR=$scale
# The lab's window keeps its values: this run's go beside its artifacts, not to the user's.
export XDG_CONFIG_HOME="$artifacts/e2e-lab-config-$scale"
start_program "$program"

# Asked again until it shows: a search meets windows that close meanwhile (the menu's), and
# xdotool gives up on such a window with an X error.
lab_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^Лаборатория\$" 2>/dev/null | head -n 1) || true
    [[ -n "$id" ]] && break
    sleep 0.2
  done
  echo "$id"
}
check_size() {
  local id=$1 how=$2
  eval "$(xdotool getwindowgeometry --shell "$id")"
  # WIDTH and HEIGHT come from the line above.
  if ((WIDTH < 400 * scale || HEIGHT < 300 * scale)); then
    echo "$how opened a lab window of only ${WIDTH}x${HEIGHT}" >&2
    exit 1
  fi
  echo "$how: «Лаборатория» ${WIDTH}x${HEIGHT}"
}

# One program for each way: with no window manager here, a window cannot be closed as a user would.
case "${4:-key}" in
  key)
    xdotool key ctrl+l
    lab=$(lab_window)
    [[ -n "$lab" ]] || { echo "Ctrl+L opened no lab window" >&2; exit 1; }
    check_size "$lab" "Ctrl+L"
    ;;
  menu)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + 3)) $((Y + 3)) click 3
    sleep 0.7
    # The menu's last entry is «Лаборатория…».
    xdotool key Up Return
    lab=$(lab_window)
    [[ -n "$lab" ]] || { echo "the context menu opened no lab window" >&2; exit 1; }
    check_size "$lab" "the context menu"
    ;;
esac
kill -0 "$pid" || { echo "the program ended early" >&2; exit 1; }
