#!/usr/bin/env bash
# Starts the real program on a virtual X display, starts a run with Enter, clicks stars in the
# camera view to guide on them for a few seconds, opens the guiding graph with Ctrl+G, takes a
# screenshot and checks that the graph draws the error as a line.
# Usage: run-graph-e2e.sh <program> <artifact directory> [python]
set -euo pipefail
program=$1
artifacts=$2
python=${3:-python3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
rm -rf "$artifacts"/e2e-graph*

# shellcheck source=program.sh
source "$here/program.sh"
in_display 1600x1200 "$0" "$@"
# The graph remembers its settings: this run's go beside its artifacts, not to the user's.
export XDG_CONFIG_HOME="$artifacts/e2e-graph-config"
start_program "$program" "$artifacts/e2e-graph-layout.json"
xdotool key Return
sleep 1
# A star may be lost to the jitter: catch one again a few times, as a user would.
for _ in 1 2 3 4 5 6; do
  import -window root -depth 8 "ppm:$artifacts/e2e-graph-star.ppm"
  if at=$("$python" "$here/graph-screenshot.py" star "$artifacts/e2e-graph-star.ppm" \
    "$artifacts/e2e-graph-layout.json"); then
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
xdotool getwindowgeometry --shell "$graph" >"$artifacts/e2e-graph-window.txt"
# The graph paints the record once it is laid out, later on a loaded machine: look again for a
# while before calling its chart empty.
for try in $(seq 20); do
  sleep 1
  import -window root -depth 8 "ppm:$artifacts/e2e-graph.ppm"
  if "$python" "$here/graph-screenshot.py" check "$artifacts/e2e-graph.ppm" \
    "$artifacts/e2e-graph-window.txt" "$artifacts/e2e-graph.png"; then
    exit 0
  fi
  ((try < 20)) && echo "the chart is not drawn yet; looking again"
done
exit 1
