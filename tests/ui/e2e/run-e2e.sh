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
rm -f "$artifacts/e2e.ppm" "$artifacts/e2e.png" "$artifacts/e2e-layout.json"

# shellcheck source=program.sh
source "$here/program.sh"
in_display 1280x1024 "$0" "$@"
start_program "$program" "$artifacts/e2e-layout.json"
xdotool key Return
sleep 1.5
kill -0 "$pid" || { echo "the program ended early" >&2; exit 1; }
import -window root -depth 8 "ppm:$artifacts/e2e.ppm"

"$python" "$here/check-screenshot.py" "$artifacts/e2e.ppm" "$artifacts/e2e-layout.json" \
  "$artifacts/e2e.png"
