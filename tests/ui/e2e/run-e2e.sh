#!/usr/bin/env bash
# Starts the real program on a virtual X display, presses Enter as a user would, takes a
# screenshot once the run has drawn a few frames and checks what the views show.
# Usage: run-e2e.sh <program> <artifact directory> [python]
set -euo pipefail
program=$1
artifacts=$2
python=${3:-python3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
rm -f "$artifacts/e2e.ppm" "$artifacts/e2e.png" "$artifacts/e2e-window.txt"

if [[ -z "${ORVILEN_E2E_INSIDE:-}" ]]; then
  export ORVILEN_E2E_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --class orvilen | head -n 1)
[[ -n "$window" ]] || { echo "the program's window did not appear" >&2; exit 1; }
xdotool getwindowgeometry --shell "$window" >"$artifacts/e2e-window.txt"
# No window manager runs here: give the window the keyboard ourselves.
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool key Return
sleep 1.5
kill -0 "$pid" || { echo "the program ended early" >&2; exit 1; }
import -window root -depth 8 "ppm:$artifacts/e2e.ppm"

"$python" "$here/check-screenshot.py" "$artifacts/e2e.ppm" "$artifacts/e2e-window.txt" \
  "$artifacts/e2e.png"
