#!/usr/bin/env bash
# Starts the real program on a virtual X display at a scale factor, moves its window to an odd
# place on a screen of another size than the other end-to-end tests use, and lets pointing.py
# point at and click the stars of its camera view, in fit or manual mode.  With "rims" it clicks
# every right and bottom rim pixel of the stars, with the window at each of four places: even and
# odd device pixels on each axis.
# Usage: run-pointing.sh <program> <artifact directory> <python> <scale factor> <fit|manual> [rims]
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
mode=$5
rims=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool import
out="$artifacts/pointing-$mode-$scale${rims:+-rims}"
mkdir -p "$out"

# A screen that holds the window at any scale, of no size the other end-to-end tests use.
screen=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1000 * s + 700, 700 * s + 300 }')
in_display "$screen" "$0" "$@"
export QT_SCALE_FACTOR=$scale
start_program "$program"
if [[ -z "$rims" ]]; then
  # Odd device pixels, which at a scale factor of 2 lie between two pixels of the window's own.
  xdotool windowmove --sync "$window" 301 157
  sleep 0.3
  "$python" "$here/pointing.py" "$window" "$scale" "$out" "$mode"
  exit
fi
# Even and odd device pixels on each axis; at a fractional scale every place is between pixels
# of the window's own in some way.
status=0
setup=
for place in "300 156" "301 156" "300 157" "301 157"; do
  # shellcheck disable=SC2086
  xdotool windowmove --sync "$window" $place
  sleep 0.5
  "$python" "$here/pointing.py" "$window" "$scale" "$out" "$mode" rims $setup || status=1
  setup=continue
done
exit $status
