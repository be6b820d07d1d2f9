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
open_graph_on_a_star "$artifacts/e2e-graph"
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
