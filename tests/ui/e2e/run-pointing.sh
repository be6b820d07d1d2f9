#!/usr/bin/env bash
# Starts the real program on a virtual X display at a scale factor and lets pointing.py point at
# and click the stars of its camera view.
# Usage: run-pointing.sh <program> <artifact directory> <python> <scale factor>
set -euo pipefail
program=$1
artifacts=$2
python=$3
scale=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts/pointing-$scale"

if [[ -z "${ORVILEN_E2E_INSIDE:-}" ]]; then
  export ORVILEN_E2E_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1920x1400x24" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
unset QT_SCREEN_SCALE_FACTORS
export QT_SCALE_FACTOR=$scale
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --class orvilen | head -n 1)
[[ -n "$window" ]] || { echo "the program's window did not appear" >&2; exit 1; }
sleep 0.5
"$python" "$here/pointing.py" "$window" "$scale" "$artifacts/pointing-$scale"
