#!/usr/bin/env bash
# The guiding graph of a run with the lab on (a scale, seeing, periodic error and polar drift set
# in «Лаборатория», switched on there with the keyboard) or off, at a scale factor: a real
# program on a virtual X display, stars clicked in the camera view, the graph opened with Ctrl+G
# and checked on a screenshot: the measured error drawn, and the true error beside it with the
# lab on, none of it with the lab off.
# Usage: run-graph-lab-e2e.sh <program> <artifact directory> [python] [scale] [on|off]
set -euo pipefail
program=$1
artifacts=$2
python=${3:-python3}
scale=${4:-1}
lab=${5:-on}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
name="e2e-labgraph-$lab-$scale"
rm -rf "${artifacts:?}/$name"*

# shellcheck source=program.sh
source "$here/program.sh"
need_tools xvfb-run xdotool
in_display 1600x1200 "$0" "$@"
export QT_SCALE_FACTOR=$scale
# The lab's values as its window keeps them (the switch itself is never kept).
export XDG_CONFIG_HOME="$artifacts/$name-config"
mkdir -p "$XDG_CONFIG_HOME/orvilen"
cat >"$XDG_CONFIG_HOME/orvilen/orvilen.conf" <<'CONF'
[Lab]
focal_mm=1000
pixel_um=5
seeing_arcsec=0.8
pae_arcmin=10
pe1_amplitude=3
pe1_period=8
CONF
start_program "$program" "$artifacts/$name-layout.json"
if [[ $lab == on ]]; then
  xdotool key ctrl+l
  labwin=$(timeout 20 xdotool search --sync --onlyvisible --name "^Лаборатория\$" | head -n 1)
  [[ -n "$labwin" ]] || { echo "Ctrl+L opened no lab window" >&2; exit 1; }
  xdotool windowfocus --sync "$labwin"
  sleep 0.5
  # The switch is the window's first control, at its top left: a click on its box.
  eval "$(xdotool getwindowgeometry --shell "$labwin")"
  xdotool mousemove --sync $((X + 27 * scale)) $((Y + 29 * scale)) click 1
  sleep 0.3
  import -window root -depth 8 "png:$artifacts/$name-labwindow.png"
  # Out of the way of the camera view, where the stars are looked for.
  xdotool windowmove --sync "$labwin" 1580 1180 || true
  xdotool windowfocus --sync "$window"
  sleep 0.3
fi
open_graph_on_a_star "$artifacts/$name"
want=$([[ $lab == on ]] && echo truth || echo designed)
for try in $(seq 20); do
  sleep 1
  import -window root -depth 8 "ppm:$artifacts/$name.ppm"
  if "$python" "$here/graph-screenshot.py" check "$artifacts/$name.ppm" \
    "$artifacts/$name-window.txt" "$artifacts/$name.png" "$want"; then
    exit 0
  fi
  ((try < 20)) && echo "the chart is not drawn yet; looking again"
done
exit 1
