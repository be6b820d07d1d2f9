#!/usr/bin/env bash
# Starts the real program on a virtual X display at a scale factor, moves its window to an odd
# place on a screen of another size than the other end-to-end tests use, and lets pointing.py
# point at and click the stars of its camera view, in fit or manual mode.
# Usage: run-pointing.sh <program> <artifact directory> <python> <scale factor> <fit|manual>
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
mode=$5
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (make deps installs it)"
    exit 77
  fi
done
mkdir -p "$artifacts/pointing-$mode-$scale"

# shellcheck source=program.sh
source "$here/program.sh"
# A screen that holds the window at any scale, of no size the other end-to-end tests use.
screen=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1000 * s + 700, 700 * s + 300 }')
in_display "$screen" "$0" "$@"
export QT_SCALE_FACTOR=$scale
start_program "$program"
# Odd device pixels, which at a scale factor of 2 lie between two pixels of the window's own.
xdotool windowmove --sync "$window" 301 157
sleep 0.3
"$python" "$here/pointing.py" "$window" "$scale" "$artifacts/pointing-$mode-$scale" "$mode"
