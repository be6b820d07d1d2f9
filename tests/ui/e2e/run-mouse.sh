#!/usr/bin/env bash
# Starts the real program on a virtual X display at a scale factor and lets mouse.py click, right
# click and wheel in its sky and camera views with real X11 input.  At a scale factor of 2 the
# screen is 1920 x 1080, which the window's designed size does not fit: it must open inside the
# screen all the same.
# Usage: run-mouse.sh <program> <artifact directory> <python> <scale factor>
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool import
out="$artifacts/mouse-$scale"
mkdir -p "$out"
rm -f "$out"/*

if [[ "$scale" == 1 ]]; then screen=1280x1024; else screen=1920x1080; fi
in_display "$screen" "$0" "$@"
export QT_SCALE_FACTOR=$scale
# The graph's and the window's settings stay beside the artifacts.
export XDG_CONFIG_HOME="$out/config"
start_program "$program" "$out/layout.json"

eval "$(xdotool getwindowgeometry --shell "$window")"
read -r sw sh <<<"${screen/x/ }"
echo "window at $X,$Y, $WIDTH x $HEIGHT on a $screen screen"
if ((X < 0 || Y < 0 || X + WIDTH > sw || Y + HEIGHT > sh)); then
  echo "FAIL the window does not open inside the screen"
  exit 1
fi
"$python" "$here/mouse.py" "$window" "$out/layout.json" "$out"
